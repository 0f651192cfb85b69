/*
 * Reads the time a log line begins with and turns the times of a whole log into microseconds since
 * its first timed line. The parsers return kNoTime, alone or inside a LogTime, when the text does
 * not fit, and otherwise set *end just past what they read. A LogTime also says which clock it
 * came from, and RecordedTime::stamp uses that to fill in a missing day or year. It does so by
 * comparing with the line before, so lines must be stamped in log order.
 */
#include "tools/log_times.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>

namespace nwhost {

namespace {

constexpr int64_t kSecondUs = 1000000;
constexpr int64_t kDayUs = 86400 * kSecondUs;
constexpr int64_t kHalfYearUs = 183 * kDayUs;
constexpr int64_t kLastYear = 9999;
// Seconds counted from 1970 have nine digits or more since 1973; a count
// from a boot or a start has not run that long.
constexpr size_t kEpochDigits = 9;

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Two digits at s[i], or -1.
int64_t two_digits(std::string_view s, size_t i) {
    // The length is tested here because callers ask for digits further on before they have checked
    // the size themselves.
    if (i + 2 > s.size() || !digit(s[i]) || !digit(s[i + 1]))
        return -1;
    return (s[i] - '0') * 10 + (s[i + 1] - '0');
}

// "Jul  4 13:17:04[.f]" at s[i]: syslog writes no year.
LogTime syslog_time_at(std::string_view s, size_t i, size_t *end) {
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (s.size() < i + 15 || s[i + 3] != ' ')
        return {};
    for (int mo = 0; mo < 12; ++mo) {
        if (s.substr(i, 3) != kMonths[mo])
            continue;
        // A day of one digit is padded with a blank: in "Jul  4" the digit is at i + 5, in "Jul
        // 14" the first is at i + 4.
        size_t at = s[i + 4] == ' ' ? i + 5 : i + 4;
        size_t n = 0;
        const int64_t d = log_digits(s, at, &n);
        if (n == 0 || n > 2 || at + n >= s.size() || s[at + n] != ' ')
            return {};
        const int64_t tod = log_clock_at(s, at + n + 1, end);
        return tod == kNoTime ? LogTime{} : log_no_year_time(mo + 1, d, tod);
    }
    return {};
}

// One of the times leading_time reads, at s[i] and to *end.
LogTime time_at(std::string_view s, size_t i, size_t *end) {
    if (const int64_t us = log_date_time_at(s, i, end); us != kNoTime)
        return {us, LogClock::wall};
    if (const LogTime t = syslog_time_at(s, i, end); t.us != kNoTime)
        return t;
    if (const int64_t us = log_clock_at(s, i, end); us != kNoTime)
        return {us, LogClock::time_of_day};
    return {};
}

// The civil date of microseconds since 1970.
struct tm civil_of(int64_t us) {
    const time_t seconds = static_cast<time_t>(us / kSecondUs);
    struct tm t = {};
    gmtime_r(&seconds, &t);
    return t;
}

} // namespace

int64_t log_digits(std::string_view s, size_t i, size_t *count) {
    int64_t v = 0;
    size_t n = 0;
    // Stopping at 18 digits keeps v below 10^18, which an int64_t holds. The count tells callers
    // whether there was a digit at all, since v is 0 in both cases.
    while (i + n < s.size() && digit(s[i + n]) && n < 18)
        v = v * 10 + (s[i + n++] - '0');
    *count = n;
    return v;
}

int64_t log_seconds_at(std::string_view s, size_t i, size_t *end) {
    size_t n = 0;
    const int64_t whole = log_digits(s, i, &n);
    // At most 12 digits: times a million they stay below 10^18 and cannot overflow.
    if (n == 0 || n > 12)
        return kNoTime;
    i += n;
    int64_t us = whole * kSecondUs;
    if (i < s.size() && s[i] == '.') {
        // Each digit is worth a tenth of the one before: ".020" adds 2 * 10000 = 20000 us. After
        // six digits scale is 0, so finer ones are read past and dropped.
        int64_t scale = kSecondUs / 10;
        size_t k = i + 1;
        for (; k < s.size() && digit(s[k]); ++k) {
            us += (s[k] - '0') * scale;
            scale /= 10;
        }
        if (k == i + 1)
            return kNoTime;
        i = k;
    }
    *end = i;
    return us;
}

int64_t log_clock_at(std::string_view s, size_t i, size_t *end) {
    const int64_t h = two_digits(s, i), m = two_digits(s, i + 3);
    // Once h and m are known to be digits, s[i + 2] is within the text; the size is tested before
    // s[i + 5] is read. A third digit after the seconds means this is no clock time.
    if (h < 0 || m < 0 || s[i + 2] != ':' || s.size() < i + 8 || s[i + 5] != ':' ||
        two_digits(s, i + 6) < 0 || (i + 8 < s.size() && digit(s[i + 8])))
        return kNoTime;
    const int64_t sec = log_seconds_at(s, i + 6, end);
    return sec == kNoTime ? kNoTime : (h * 3600 + m * 60) * kSecondUs + sec;
}

int64_t log_days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01 y becomes 1969,
    // so era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0, the first
    // day of the count.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t log_date_time_at(std::string_view s, size_t i, size_t *end) {
    if (s.size() < i + 19 || (s[i + 4] != '-' && s[i + 4] != '/') || s[i + 7] != s[i + 4] ||
        (s[i + 10] != 'T' && s[i + 10] != ' '))
        return kNoTime;
    size_t n = 0;
    const int64_t y = log_digits(s.substr(0, i + 4), i, &n);
    if (n != 4)
        return kNoTime;
    const int64_t mo = two_digits(s, i + 5), d = two_digits(s, i + 8);
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        return kNoTime;
    const int64_t tod = log_clock_at(s, i + 11, end);
    return tod == kNoTime ? kNoTime : log_days_from_civil(y, mo, d) * kDayUs + tod;
}

LogTime log_no_year_time(int64_t month, int64_t day, int64_t time_of_day_us) {
    return {log_days_from_civil(kStandInYear, month, day) * kDayUs + time_of_day_us,
            LogClock::no_year};
}

LogTime log_month_day_at(std::string_view s, size_t i, size_t *end) {
    const int64_t mo = two_digits(s, i), d = two_digits(s, i + 3);
    // The size is tested before the separators are read, and asks for at least one character after
    // "MM-DD HH:MM:SS".
    if (s.size() <= i + 14 || mo < 1 || mo > 12 || s[i + 2] != '-' || d < 1 || d > 31 ||
        s[i + 5] != ' ')
        return {};
    const int64_t tod = log_clock_at(s, i + 6, end);
    return tod == kNoTime ? LogTime{} : log_no_year_time(mo, d, tod);
}

LogTime log_counted_seconds_at(std::string_view s, size_t i, size_t *end) {
    size_t n = 0;
    log_digits(s, i, &n);
    const int64_t us = log_seconds_at(s, i, end);
    // *end at the last whole digit means there was no fraction, and a bare number is not taken as
    // a time. With one, "12.345678" is relative and "1704194553.25", with ten digits, is wall
    // time.
    if (us == kNoTime || *end == i + n)
        return {};
    return {us, n >= kEpochDigits ? LogClock::wall : LogClock::relative};
}

LogTime leading_time(std::string_view line, size_t *after) {
    *after = 0;
    size_t end = 0;
    LogTime t;
    if (!line.empty() && line[0] == '[') {
        size_t i = 1;
        while (i < line.size() && line[i] == ' ')
            ++i;
        t = time_at(line, i, &end);
        if (t.us == kNoTime)
            t = log_counted_seconds_at(line, i, &end);
        // A number without a fraction counts something else (lines, a
        // pid): no time, but what the line holds follows it all the same.
        const bool number = t.us == kNoTime && log_seconds_at(line, i, &end) != kNoTime;
        // grabserial's "[0.000123 0.000123]": the first is the time.
        while ((t.us != kNoTime || number) && end < line.size() && line[end] != ']' &&
               (line[end] == ' ' || line[end] == '.' || digit(line[end])))
            ++end;
        if ((t.us == kNoTime && !number) || end >= line.size() || line[end] != ']')
            return {};
        ++end;
    } else {
        t = time_at(line, 0, &end);
        if (t.us == kNoTime)
            return {};
        // A zone after the time: "+0200", "Z", "UTC".
        if (end < line.size() && (line[end] == 'Z'))
            ++end;
        // The zone is stepped over, not applied: the time stays as the log wrote it.
        if (end < line.size() && (line[end] == '+' || line[end] == '-')) {
            size_t n = 0;
            log_digits(line, end + 1, &n);
            if (n == 4 || n == 2)
                end += 1 + n;
        }
        // A time run together with other text, as in "11:22:33x", is refused, and *after stays 0.
        if (end < line.size() && line[end] != ' ' && line[end] != '\t')
            return {};
    }
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
        ++end;
    *after = end;
    return t;
}

int64_t RecordedTime::in_its_year(int64_t stand_in_us) {
    const struct tm date = civil_of(stand_in_us);
    const int64_t time_of_day = stand_in_us % kDayUs;
    auto in_year = [&](int64_t year) {
        return log_days_from_civil(year, date.tm_mon + 1, date.tm_mday) * kDayUs + time_of_day;
    };
    // The year is chosen once, at the first date without one. With a near date of 2 January 2024,
    // a line of 31 December is two days off in 2023 and almost a year off in 2024, so 2023 stays.
    if (year_ == kNoTime) {
        year_ = kStandInYear;
        if (dates_near_us_ != kNoTime) {
            // Of the years about the date given, the one nearest to it:
            // a bugreport's logs may run on a little past its own time.
            const int64_t near = civil_of(dates_near_us_).tm_year + 1900;
            auto off = [&](int64_t year) { return std::abs(in_year(year) - dates_near_us_); };
            year_ = near - 1;
            for (int64_t y : {near, near + 1})
                if (off(y) < off(year_))
                    year_ = y;
        }
    }
    // A step from 31 December to 1 January lands about a year behind last_raw_, more than the 183
    // days, so year_ goes up and the date is built again. A line a few minutes out of order keeps
    // its year.
    int64_t us = in_year(year_);
    // No further than a date of four digits goes, so that a log that
    // falls back again and again cannot count past what the clock holds.
    if (last_raw_ != kNoTime && us + kHalfYearUs <= last_raw_ && year_ < kLastYear)
        us = in_year(++year_);
    return us;
}

int64_t RecordedTime::stamp(const LogTime &t) {
    if (t.us == kNoTime)
        return last_us_;
    int64_t raw = t.us;
    LogClock clock = t.clock;
    // After 23:59:50 (86390 s), 00:00:10 gives 10 + 43200 <= 86390, so a day is added and raw
    // becomes 86410 s, 20 s later. The days added stay for the lines that follow.
    if (clock == LogClock::time_of_day && last_raw_ != kNoTime) {
        // A time of day half a day or more before the last: the next day.
        if (raw + days_added_us_ + kDayUs / 2 <= last_raw_)
            days_added_us_ += kDayUs;
        raw += days_added_us_;
    } else if (clock == LogClock::no_year) {
        // This has to come before last_raw_ is replaced, since the change of year is found by
        // comparing with the previous line.
        raw = in_its_year(raw);
        if (dates_near_us_ != kNoTime)
            clock = LogClock::wall;
    }
    if (clock_ == LogClock::none) {
        clock_ = clock;
        origin_us_ = raw;
    }
    last_raw_ = raw;
    // last_raw_ may go back but the result does not: after a line at 5 s, one at 3 s is stamped 5
    // s again.
    last_us_ = std::max(last_us_, raw - origin_us_);
    return last_us_;
}

} // namespace nwhost
