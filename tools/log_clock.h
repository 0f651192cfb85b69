// What a replayed log's times count from, as its reader found them, which
// says how they are shown: a date and time of day only where the log
// names the day, and its year only where the log writes one.
#pragma once

#include <stdint.h>

namespace nwhost {

enum class LogClock : uint8_t {
    none,        // the log gives no times: every t_us is 0
    relative,    // seconds from a start of the log's own (a capture's, the boot)
    time_of_day, // times of day without a date ("[11:22:33.456]")
    no_year,     // a month, day and time of day without the year (logcat, syslog)
    wall         // a date with its year and a time of day, or seconds since 1970
};

} // namespace nwhost
