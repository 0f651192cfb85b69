// The times modem logs write on their lines, read as microseconds, and the
// recorded time of each item counted from the log's first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "tools/replay_log.h"

namespace nwhost {

inline constexpr int64_t kNoTime = INT64_MIN;

// A time as a line writes it.
struct LogTime {
    int64_t us = kNoTime;
    LogClock clock = LogClock::none;
    // A time of day without a date: a log that runs past midnight starts again at 0.
    bool day_unknown = false;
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

// A time at the start of a line in one of the forms logs and terminal
// programs write: an ISO date and time ("2024-05-01T10:00:00.123",
// "2024-05-01 10:00:00"), a syslog date ("Jul  4 13:17:04"), a time of day
// ("13:17:04.250"), or any of these or seconds ("[   12.345678]") in
// brackets.  *after is past it and the blanks behind; kNoTime and *after 0
// when there is none.
LogTime leading_time(std::string_view line, size_t *after);

// Each item's time from the log's first, never running backwards: a clock
// set back in the middle of a log holds still until it passes the last
// time again.
class RecordedTime {
  public:
    // The recorded time of a line stamped t; the last one for a line without.
    int64_t stamp(const LogTime &t);
    LogClock clock() const { return clock_; }
    int64_t origin_us() const { return origin_us_; }

  private:
    LogClock clock_ = LogClock::none;
    int64_t origin_us_ = 0;
    int64_t last_us_ = 0;
    int64_t last_raw_ = kNoTime;
    int64_t days_added_us_ = 0;
};

} // namespace nwhost
