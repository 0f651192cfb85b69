// A log read by the user's own patterns (log_pattern.h): a line the
// command pattern matches is a command, one the modem pattern matches is
// what the modem sent ("\r\n" and "<CR><LF>" in it end lines), and every
// other line is passed over, but one too long to try the patterns on
// (limits.h), which is unreadable.  A time the line begins with, in a form
// leading_time knows, is kept.
#include "tools/limits.h"
#include "tools/log_form.h"
#include "tools/log_pattern.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

class PatternReader final : public LogFormReader {
  public:
    explicit PatternReader(const ReaderSetup &setup) : setup_(setup) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        if (raw.size() > kMaxPatternLineBytes) {
            *why = "longer than the " + std::to_string(kMaxPatternLineBytes) +
                   " bytes a pattern is tried on";
            return LineVerdict::unreadable;
        }
        std::string_view text;
        const bool sent = setup_.patterns->command.match(raw, &text);
        if (!sent && !setup_.patterns->modem.match(raw, &text))
            return LineVerdict::passed_over;
        size_t after = 0;
        const int64_t at = setup_.time.stamp(leading_time(raw, &after));
        const std::string data = log_unescape(text);
        if (sent) {
            const std::string_view cmd = log_first_line(data);
            if (cmd.empty()) {
                *why = "the command pattern matched, but no command";
                return LineVerdict::unreadable;
            }
            setup_.transcript.command(cmd, number, at);
            return LineVerdict::taken;
        }
        for_each_line(data,
                      [&](std::string_view l) { setup_.transcript.modem_line(l, number, at); });
        return LineVerdict::taken;
    }

  private:
    ReaderSetup setup_;
};

} // namespace

std::unique_ptr<LogFormReader> make_pattern_reader(const ReaderSetup &setup) {
    return std::make_unique<PatternReader>(setup);
}

} // namespace nwhost
