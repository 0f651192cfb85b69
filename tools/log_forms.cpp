// The forms of modem log the replay reads, in the order they are tried
// when the form is detected: the first line that one of them recognizes
// surely decides it, in this order where two would; the terminal, whose
// lines others may hold too, only when the log's first lines hold no
// other form's (log_detector.cpp).
#include "tools/log_form.h"

#include <array>

namespace nwhost {

namespace {

constexpr std::array kForms = {
    LogForm{"bugreport", "Android bugreport", recognize_bugreport, make_bugreport_reader, "",
            "no AT> or AT< line in a radio log section ('------ RADIO LOG')"},
    LogForm{"logcat", "Android logcat", recognize_logcat, make_logcat_reader,
            "not a logcat line (threadtime, time or brief)",
            "no AT> or AT< line (a RIL that logs its AT channel otherwise needs "
            "--command-pattern and --modem-pattern)"},
    LogForm{"gammu", "gammu debug log", recognize_gammu, make_gammu_reader, "",
            "no SENDING or RECEIVED frame"},
    LogForm{"modemmanager", "ModemManager debug log", recognize_modemmanager,
            make_modemmanager_reader, "", "no '[port/at] --> ...' or '<-- ...' line"},
    LogForm{"ofono", "oFono AT debug log", recognize_ofono, make_ofono_reader, "",
            "no 'Modem: > ...' or '< ...' line"},
    LogForm{"plain", "plain capture", recognize_plain, make_plain_reader,
            "neither '> COMMAND' nor '< LINE'", "no '> COMMAND' or '< LINE' line"},
    LogForm{"arrows", "arrow trace", recognize_arrows, make_arrows_reader,
            "no arrow (->, <-, -->, <--, >>, <<) at its start", "no line after an arrow"},
    LogForm{"terminal", "terminal transcript", recognize_terminal, make_terminal_reader,
            "neither an AT command nor a code, with no command pending",
            "no AT command, result code or unsolicited code"},
    LogForm{"pattern", "", nullptr, make_pattern_reader, "", "no line the patterns match"},
};

} // namespace

std::span<const LogForm> log_forms() {
    return kForms;
}

const LogForm *find_log_form(std::string_view name) {
    for (const LogForm &f : kForms)
        if (f.name == name)
            return &f;
    return nullptr;
}

std::string log_form_names() {
    std::string names;
    for (const LogForm &f : kForms) {
        if (f.recognize == nullptr)
            continue;
        if (!names.empty())
            names += ", ";
        names += f.name;
    }
    return names;
}

} // namespace nwhost
