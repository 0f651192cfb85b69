// oFono's AT chat as OFONO_AT_DEBUG=1 has it logged (ofonod -n -d on a
// terminal, or in the journal):
//
//     ofonod[1234]: Modem: > AT+CGREG?\r
//     ofonod[1234]: Modem: < \r\n+CGREG: 2,1,"1A2B","01C3A1F0",7\r\n\r\nOK\r\n
//
// each a write ('>') or a read ('<') on one of the modem's channels, named
// by the prefix its driver gives it ("Modem", "Aux"), with line ends and
// other bytes it cannot show escaped ("\r", "\n", "\015"); a read may hold
// part of a line or several.  ofonod's other lines are passed over.
#include "tools/log_form.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

// A channel's prefix is a short name of its driver's choosing.
constexpr size_t kMaxPrefix = 32;

struct ChatLine {
    LogTime time;
    bool from_ofonod = false;
    bool sent = false;
    std::string_view channel;
    std::string_view data; // still escaped
};

bool parse_chat_line(std::string_view line, ChatLine *out) {
    size_t i = 0;
    out->time = leading_time(line, &i);
    std::string_view rest = line.substr(i);
    const size_t daemon = rest.find("ofonod[");
    out->from_ofonod = daemon != std::string_view::npos;
    if (out->from_ofonod) {
        const size_t colon = rest.find("]: ", daemon);
        if (colon == std::string_view::npos)
            return false;
        rest = rest.substr(colon + 3);
    }
    const size_t colon = rest.find(": ");
    if (colon == std::string_view::npos || colon == 0 || colon > kMaxPrefix ||
        colon + 3 > rest.size() || (rest[colon + 2] != '<' && rest[colon + 2] != '>') ||
        (colon + 3 < rest.size() && rest[colon + 3] != ' '))
        return false;
    out->channel = rest.substr(0, colon);
    if (out->channel.find(' ') != std::string_view::npos && !out->from_ofonod)
        return false;
    out->sent = rest[colon + 2] == '>';
    out->data = colon + 4 <= rest.size() ? rest.substr(colon + 4) : std::string_view();
    return true;
}

class OfonoReader final : public LogFormReader {
  public:
    explicit OfonoReader(const ReaderSetup &setup) : setup_(setup) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        ChatLine l;
        if (!parse_chat_line(log_trim(raw), &l))
            return LineVerdict::passed_over;
        std::string data = log_unescape(l.data);
        const int64_t at = setup_.time.stamp(l.time);
        if (l.sent) {
            const std::string_view cmd = log_first_line(data);
            if (cmd.empty()) {
                *why = "a write without a command";
                return LineVerdict::unreadable;
            }
            setup_.transcript.command(cmd, number, at, l.channel);
            return LineVerdict::taken;
        }
        *why = setup_.transcript.modem_bytes(data, number, at, l.channel);
        return why->empty() ? LineVerdict::taken : LineVerdict::unreadable;
    }

  private:
    ReaderSetup setup_;
};

} // namespace

// ofonod's own lines, or a channel's without the daemon's name when the
// line ends of its data show it is the chat's.
Recognition recognize_ofono(std::string_view line) {
    ChatLine l;
    if (!parse_chat_line(log_trim(line), &l))
        return Recognition::none;
    return l.from_ofonod || l.data.find("\\r") != std::string_view::npos ||
                   l.data.find("\\n") != std::string_view::npos
               ? Recognition::strong
               : Recognition::none;
}

std::unique_ptr<LogFormReader> make_ofono_reader(const ReaderSetup &setup) {
    return std::make_unique<OfonoReader>(setup);
}

} // namespace nwhost
