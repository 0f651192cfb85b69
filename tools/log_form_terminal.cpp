// A terminal session with the modem (minicom's capture, picocom's or
// screen's log) or an embedded library's trace of its port: commands and
// the modem's lines one after the other with no marks,
//
//     AT+CEREG?
//
//     +CEREG: 4,3
//
//     OK
//     +CEREG: 0
//
// with or without the modem's echo, and with or without a time before
// each line ("[11:22:33.456] ", "2024-01-02 11:22:33 ", "[   12.345678] ").
// What a line says tells its direction: one that begins with AT is a
// command (the same again before any answer is the modem's echo of it),
// any other is the modem's.  Outside a command's answer a modem line must
// read as a code ("+CEREG: 0", "^MODE: 3", "RING"); another one there is
// unreadable, as is a line of control bytes (line noise).  The terminal
// programs' own lines, which come between commands, are passed over.
#include "tools/log_form.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

// What minicom, picocom and screen print of their own into a session.
constexpr std::string_view kProgramLines[] = {
    "Welcome to minicom",
    "OPTIONS:",
    "Compiled on",
    "Port /dev/",
    "Press CTRL-A Z for help",
    "picocom v",
    "port is",
    "flowcontrol",
    "baudrate is",
    "parity is",
    "databits are",
    "stopbits are",
    "escape is",
    "local echo is",
    "noinit is",
    "noreset is",
    "hangup is",
    "nolock is",
    "send_cmd is",
    "receive_cmd is",
    "imap is",
    "omap is",
    "emap is",
    "logfile is",
    "initstring",
    "exit_after is",
    "exit is",
    "Type [C-a] [C-h] to see available commands",
    "Terminal ready",
    "Terminating...",
    "Thanks for using picocom",
    "[screen is terminating]",
};

bool program_line(std::string_view text) {
    for (std::string_view p : kProgramLines)
        if (text.starts_with(p))
            return true;
    return false;
}

class TerminalReader final : public LogFormReader {
  public:
    explicit TerminalReader(const ReaderSetup &setup) : setup_(setup) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        size_t after = 0;
        const LogTime time = leading_time(raw, &after);
        const std::string_view text = log_trim(raw.substr(after));
        AtTranscript &t = setup_.transcript;
        const bool pending = t.command_pending();
        if (text.empty() || (!pending && program_line(text)))
            return LineVerdict::passed_over;
        if (has_control_bytes(text)) {
            *why = "control bytes, not text";
            return LineVerdict::unreadable;
        }
        if (is_at_command(text)) {
            t.command(text, number, setup_.time.stamp(time), {}, true);
            return LineVerdict::taken;
        }
        if (!pending && !is_final_result(text) && !is_code_line(text)) {
            *why = "neither an AT command nor a code, with no command pending";
            return LineVerdict::unreadable;
        }
        t.modem_line(text, number, setup_.time.stamp(time));
        return LineVerdict::taken;
    }

  private:
    ReaderSetup setup_;
};

} // namespace

Recognition recognize_terminal(std::string_view line) {
    size_t after = 0;
    leading_time(line, &after);
    const std::string_view text = log_trim(line.substr(after));
    return !has_control_bytes(text) &&
                   (is_at_command(text) || is_final_result(text) || is_code_line(text))
               ? Recognition::weak
               : Recognition::none;
}

std::unique_ptr<LogFormReader> make_terminal_reader(const ReaderSetup &setup) {
    return std::make_unique<TerminalReader>(setup);
}

} // namespace nwhost
