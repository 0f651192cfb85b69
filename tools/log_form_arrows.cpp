// A trace that marks each line with an arrow, in either sense:
//
//     [11:22:33.456] -> AT+CEREG?          >> AT+CEREG?
//     [11:22:33.470] <- +CEREG: 4,3        << +CEREG: 4,3
//     [11:22:33.471] <- OK                 << OK
//
// ("->"/"<-", "-->"/"<--", ">>"/"<<").  Tools differ on which way their
// arrows point (towards the modem, or towards the line's reader), so the
// content tells the direction where it can: a line that begins with AT is a
// command (the same again before any answer is the modem's echo), result
// codes and "+XXX:" lines are the modem's.  A line that says neither (an
// answer's text) goes the way the modem's results go when its arrow is
// theirs, else it is a command; before any result, the modem's.  A time
// and tags in brackets may stand before the arrow, the text may stand in
// quotes and write line ends as "\r\n" or "<CR><LF>".  A line without an
// arrow is unreadable.
#include <iterator>

#include "tools/log_form.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

// Longest first, so "-->" is not read as "-" and "->".
constexpr std::string_view kArrows[] = {"-->", "<--", "->", "<-", ">>", "<<"};
constexpr size_t kArrowCount = std::size(kArrows);

struct ArrowLine {
    LogTime time;
    size_t arrow = 0; // index into kArrows
    std::string_view text;
};

bool parse_arrow_line(std::string_view line, ArrowLine *out) {
    size_t i = 0;
    out->time = leading_time(line, &i);
    std::string_view rest = log_trim(line.substr(i));
    while (!rest.empty() && rest[0] == '[' && rest.find(']') != std::string_view::npos)
        rest = log_trim(rest.substr(rest.find(']') + 1));
    for (size_t a = 0; a < kArrowCount; ++a) {
        if (!rest.starts_with(kArrows[a]))
            continue;
        const std::string_view after = rest.substr(kArrows[a].size());
        if (!after.empty() && after[0] != ' ' && after[0] != '\t')
            return false;
        out->arrow = a;
        out->text = log_trim(after);
        if (out->text.size() >= 2 && (out->text[0] == '\'' || out->text[0] == '"') &&
            out->text.back() == out->text[0])
            out->text = out->text.substr(1, out->text.size() - 2);
        return true;
    }
    return false;
}

// The arrow of the other sense.
constexpr size_t partner(size_t arrow) {
    return arrow ^ 1;
}

class ArrowsReader final : public LogFormReader {
  public:
    explicit ArrowsReader(const ReaderSetup &setup) : setup_(setup) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        if (log_trim(raw).empty())
            return LineVerdict::passed_over;
        ArrowLine l;
        if (!parse_arrow_line(raw, &l)) {
            *why = "no arrow (->, <-, -->, <--, >>, <<) at its start";
            return LineVerdict::unreadable;
        }
        const int64_t at = setup_.time.stamp(l.time);
        for_each_line(log_unescape(l.text),
                      [&](std::string_view text) { piece(log_trim(text), l.arrow, number, at); });
        return LineVerdict::taken;
    }

  private:
    void piece(std::string_view text, size_t arrow, size_t number, int64_t at) {
        if (text.empty())
            return;
        if (is_at_command(text)) {
            setup_.transcript.command(text, number, at, {}, true);
            return;
        }
        if (is_final_result(text) || is_code_line(text)) {
            if (modem_arrow_ == kArrowCount)
                modem_arrow_ = arrow;
        } else if (modem_arrow_ != kArrowCount && arrow == partner(modem_arrow_)) {
            setup_.transcript.command(text, number, at, {}, true);
            return;
        }
        setup_.transcript.modem_line(text, number, at);
    }

    ReaderSetup setup_;
    size_t modem_arrow_ = kArrowCount; // the arrow the modem's results came with
};

} // namespace

Recognition recognize_arrows(std::string_view line) {
    ArrowLine l;
    return parse_arrow_line(line, &l) && !l.text.empty() ? Recognition::strong : Recognition::none;
}

std::unique_ptr<LogFormReader> make_arrows_reader(const ReaderSetup &setup) {
    return std::make_unique<ArrowsReader>(setup);
}

} // namespace nwhost
