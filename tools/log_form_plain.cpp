// The plain capture form, for logs of other tools turned into it:
//
//     # comment
//     0.000 > AT+CGREG?
//     0.020 < +CGREG: 2,1,"1A2B","01C3A1F0",7
//     0.021 < OK
//
// "> COMMAND" for what the host sent, "< LINE" for each line the modem
// sent, optionally after a time in seconds.  Every other line is unreadable.
#include "tools/log_form.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

constexpr const char *kNeither = "neither '> COMMAND' nor '< LINE'";

struct PlainLine {
    bool sent = false;
    std::string_view text;
    LogTime time;
};

// [SECONDS] > COMMAND | [SECONDS] < LINE
bool parse_plain(std::string_view text, PlainLine *out) {
    size_t i = 0;
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        size_t end = 0;
        out->time.us = log_seconds_at(text, 0, &end);
        out->time.clock = LogClock::relative;
        if (out->time.us == kNoTime || end >= text.size() ||
            (text[end] != ' ' && text[end] != '\t'))
            return false;
        i = end;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    }
    if (i >= text.size() || (text[i] != '>' && text[i] != '<'))
        return false;
    out->sent = text[i] == '>';
    std::string_view rest = text.substr(i + 1);
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t')
        return false;
    out->text = log_trim(rest);
    return true;
}

class PlainReader final : public LogFormReader {
  public:
    explicit PlainReader(const ReaderSetup &setup) : setup_(setup) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        const std::string_view text = log_trim(raw);
        if (text.empty() || text.front() == '#')
            return LineVerdict::passed_over;
        PlainLine l;
        if (!parse_plain(text, &l)) {
            *why = kNeither;
            return LineVerdict::unreadable;
        }
        if (l.sent && l.text.empty()) {
            *why = "'>' without a command";
            return LineVerdict::unreadable;
        }
        const int64_t at = setup_.time.stamp(l.time);
        if (l.sent)
            setup_.transcript.command(l.text, number, at);
        else if (!l.text.empty())
            setup_.transcript.modem_line(l.text, number, at);
        return LineVerdict::taken;
    }

  private:
    ReaderSetup setup_;
};

} // namespace

Recognition recognize_plain(std::string_view line) {
    PlainLine l;
    return parse_plain(log_trim(line), &l) ? Recognition::strong : Recognition::none;
}

std::unique_ptr<LogFormReader> make_plain_reader(const ReaderSetup &setup) {
    return std::make_unique<PlainReader>(setup);
}

} // namespace nwhost
