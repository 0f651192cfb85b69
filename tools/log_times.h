// The times modem logs write on their lines, read as microseconds, and the
// recorded time of each item counted from the log's first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "tools/log_clock.h"

namespace nwhost {

inline constexpr int64_t kNoTime = INT64_MIN;
// The year a date written without one is read in, a leap year so that 29
// February reads.  Never the log's: LogClock::no_year says so.
inline constexpr int64_t kStandInYear = 2000;

// A time as a line writes it: microseconds since 1970 for a date (in
// kStandInYear for one of no year), of the day for a time of day (which
// starts again at 0 past midnight), else of the log's own count.
struct LogTime {
    int64_t us = kNoTime;
    LogClock clock = LogClock::none;
};

// Digits from s[i] on (at most 18), as a number; how many in *count.
int64_t log_digits(std::string_view s, size_t i, size_t *count);
// "SECONDS[.FRACTION]" at s[i]: microseconds, or kNoTime; *end past it.
int64_t log_seconds_at(std::string_view s, size_t i, size_t *end);
// "HH:MM:SS[.FRACTION]" at s[i]: microseconds of the day, or kNoTime; *end past it.
int64_t log_clock_at(std::string_view s, size_t i, size_t *end);
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t log_days_from_civil(int64_t y, int64_t m, int64_t d);
// "YYYY-MM-DD" (or with '/'), "HH:MM:SS[.f]" after a 'T' or a blank, at s[i]:
// microseconds since 1970, or kNoTime; *end past it.
int64_t log_date_time_at(std::string_view s, size_t i, size_t *end);
// A month, day and time of day that a log writes without the year.
LogTime log_no_year_time(int64_t month, int64_t day, int64_t time_of_day_us);
// "MM-DD HH:MM:SS[.FRACTION]" at s[i], as logcat writes its dates of no
// year, with more after it: the time, or none; *end past it.
LogTime log_month_day_at(std::string_view s, size_t i, size_t *end);
// "SECONDS.FRACTION" at s[i], as logs write the seconds they count (dmesg,
// ModemManager, logcat -v epoch), with *end past it: nine digits or more
// count from 1970, fewer from a start of the log's own.  None without the
// fraction, which these logs always write: a number in brackets without
// one is another thing's (a pid's, "ModemManager[812]").
LogTime log_counted_seconds_at(std::string_view s, size_t i, size_t *end);

// A time at the start of a line in one of the forms logs and terminal
// programs write: an ISO date and time ("2024-05-01T10:00:00.123",
// "2024-05-01 10:00:00"), a syslog date ("Jul  4 13:17:04"), a time of day
// ("13:17:04.250"), or any of these or seconds ("[   12.345678]") in
// brackets.  *after is past it and the blanks behind; kNoTime and *after 0
// when there is none.  A syslog date has no year, so neither has the time.
// A number in brackets without a fraction ("[812]") is no time, but
// *after is past it.
LogTime leading_time(std::string_view line, size_t *after);

// Each item's time from the log's first, never running backwards: a clock
// set back in the middle of a log holds still until it passes the last
// time again.  A time of day that falls back by half a day or more is the
// next day's, a date of no year that falls back by half a year or more the
// next year's.
class RecordedTime {
  public:
    // The recorded time of a line stamped t; the last one for a line without.
    int64_t stamp(const LogTime &t);
    // A date and time, microseconds since 1970, near which the log's dates
    // of no year fall (a bugreport's own, of when its logs were taken):
    // they are read in the year that puts the first of them nearest it,
    // and the clock has a year.  Too late once the first has come.
    void dates_near(int64_t us) {
        if (year_ == kNoTime)
            dates_near_us_ = us;
    }
    LogClock clock() const { return clock_; }
    int64_t origin_us() const { return origin_us_; }

  private:
    // A date of no year in the year it is read in.
    int64_t in_its_year(int64_t stand_in_us);

    LogClock clock_ = LogClock::none;
    int64_t origin_us_ = 0;
    int64_t last_us_ = 0;
    int64_t last_raw_ = kNoTime;
    int64_t days_added_us_ = 0;
    int64_t year_ = kNoTime; // of the dates of no year, from the first of them
    int64_t dates_near_us_ = kNoTime;
};

} // namespace nwhost
