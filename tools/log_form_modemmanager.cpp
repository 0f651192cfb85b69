// ModemManager's debug log (ModemManager --debug, or its journal), where
// each write to an AT port is
//
//     ModemManager[812]: <debug> [1714557602.000000] [ttyUSB2/at] --> 'AT+CGREG?<CR>'
//
// (in older versions "(ttyUSB2): --> '...'") and each read
//
//     ... [ttyUSB2/at] <-- '<CR><LF>+CGREG: 2,1<CR><LF><CR><LF>OK<CR><LF>'
//
// with <CR> and <LF> for the line ends; a read may hold part of a line,
// several lines, or codes inside an answer.  Lines not about an AT port
// are passed over.  A time "[1714557602.000000]" on the line is kept, else
// an ISO date and time or a syslog date it starts with.
#include "tools/log_form.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

struct PortLine {
    bool sent = false;
    size_t arrow = 0;      // where "--> '" or "<-- '" stands
    std::string_view port; // "ttyUSB2/at", "ttyUSB2"
};

// ... [ttyUSB2/at] --> '...'  |  ... (ttyUSB2): <-- '...'
bool parse_port_line(std::string_view text, PortLine *out) {
    size_t pos = text.find("--> '");
    out->sent = pos != std::string_view::npos;
    if (!out->sent)
        pos = text.find("<-- '");
    if (pos == std::string_view::npos || pos == 0)
        return false;
    const std::string_view before = log_trim(text.substr(0, pos));
    const size_t open = before.rfind('[');
    if (before.size() > 4 && before.back() == ']' && open != std::string_view::npos &&
        before.substr(open).find("/at]") != std::string_view::npos) {
        out->port = before.substr(open + 1, before.size() - open - 2);
    } else if (before.size() > 3 && before.ends_with("):") &&
               before.rfind('(') != std::string_view::npos) {
        const size_t paren = before.rfind('(');
        out->port = before.substr(paren + 1, before.size() - paren - 3);
    } else {
        return false;
    }
    out->arrow = pos;
    return true;
}

// The time ModemManager gives its line: its own "[SECONDS.FRACTION]"
// before pos (since 1970, or since its start with relative timestamps),
// which is to the microsecond and has the year, else a date or time the
// line starts with (a journal's or syslog's, an ISO date).  A number in
// brackets without a fraction is none: "ModemManager[812]" is its pid.
LogTime port_line_time(std::string_view line, size_t pos) {
    for (size_t open = line.find('['); open != std::string_view::npos && open < pos;
         open = line.find('[', open + 1)) {
        if (open > 0 && line[open - 1] != ' ')
            continue;
        size_t end = 0;
        const LogTime t = log_counted_seconds_at(line, open + 1, &end);
        if (t.us != kNoTime && end < line.size() && line[end] == ']')
            return t;
    }
    size_t after = 0;
    return leading_time(line, &after);
}

class ModemManagerReader final : public LogFormReader {
  public:
    explicit ModemManagerReader(const ReaderSetup &setup) : setup_(setup) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        const std::string_view text = log_trim(raw);
        PortLine port;
        if (!parse_port_line(text, &port))
            return LineVerdict::passed_over;
        const size_t open = port.arrow + 4;
        const size_t close = text.rfind('\'');
        if (close == std::string_view::npos || close <= open) {
            *why = "a port line without its closing quote";
            return LineVerdict::unreadable;
        }
        std::string data = log_unescape_angles(text.substr(open + 1, close - open - 1));
        const int64_t at = setup_.time.stamp(port_line_time(text, port.arrow));
        if (port.sent) {
            while (!data.empty() && (data.back() == '\r' || data.back() == '\n'))
                data.pop_back();
            if (data.empty()) {
                *why = "a write to the port without a command";
                return LineVerdict::unreadable;
            }
            setup_.transcript.command(data, number, at, port.port);
            return LineVerdict::taken;
        }
        *why = setup_.transcript.modem_bytes(data, number, at, port.port);
        return why->empty() ? LineVerdict::taken : LineVerdict::unreadable;
    }

  private:
    ReaderSetup setup_;
};

} // namespace

Recognition recognize_modemmanager(std::string_view line) {
    PortLine port;
    return parse_port_line(log_trim(line), &port) ? Recognition::strong : Recognition::none;
}

std::unique_ptr<LogFormReader> make_modemmanager_reader(const ReaderSetup &setup) {
    return std::make_unique<ModemManagerReader>(setup);
}

} // namespace nwhost
