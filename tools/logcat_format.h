// The timeline's log lines in the forms of logcat -v FORMAT, so that what
// reads a device's log (grep patterns, log viewers, the engineers' own
// scripts) reads the timeline's too.  Each line of a message gets the
// form's prefix (and suffix), as logcat prints it; "long", which spreads an
// entry over a header and a blank line, is not among them.
#pragma once

#include <time.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nwhost {

enum class LogcatForm {
    brief,
    process,
    tag,
    thread,
    raw,
    time,
    threadtime
};

// The form logcat -v calls name; none for another name.
std::optional<LogcatForm> logcat_form_named(std::string_view name);
// "brief, process, ..., threadtime": the names, for help and errors.
std::string logcat_form_names();

struct LogcatEntry {
    struct timespec when; // CLOCK_REALTIME; shown in local time, as logcat does
    int pid;
    int tid;
    char prio; // 'V' ... 'F'
    std::string_view tag;
    std::string_view msg;
};

// The lines logcat -v form prints for the entry, without their line feeds:
// one for each line of the message ("\n" ends one, and so does a modem's
// "\r\n"), and one for an empty message.
std::vector<std::string> logcat_lines(LogcatForm form, const LogcatEntry &entry);

} // namespace nwhost
