// Android's log as logcat prints it (adb logcat -b radio), in its common
// forms, with or without -v year, uid, usec, epoch, monotonic, zone or
// printable:
//
//     threadtime  01-02 11:22:33.456  1234  1250 D AT      : AT> AT+CGREG?
//     (uid)       01-02 11:22:33.456 radio  1234  1250 D AT      : AT> AT+CGREG?
//     time        01-02 11:22:33.456 D/AT      ( 1234): AT< +CGREG: 2,1
//     brief       D/AT      ( 1234): AT< OK
//
// The AT traffic is what the RIL daemon's AT channel logs: "AT> COMMAND"
// for a command it wrote and "AT< LINE" for each line it read, as the
// reference RIL writes them under the tag AT.  Vendor RILs log the same
// under tags of their own, and those with several AT channels put the
// channel's name in brackets first ("[RIL_CMD_READER_2] AT< +CREG: 1"):
// any tag is read, and each channel is a port of its own.  -v printable
// writes a byte it cannot show in three octal digits ("\015").  Lines of
// other messages are passed over; a line that is not logcat's is
// unreadable.
#include "tools/log_form.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

constexpr std::string_view kPriorities = "VDIWEFAS";

bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!digit(c))
            return false;
    return true;
}

struct LogcatLine {
    LogTime time;
    std::string_view variant; // threadtime, time, brief
    std::string_view message;
};

// "MM-DD HH:MM:SS.fff" (of no year: logcat writes none without -v year),
// "YYYY-MM-DD HH:MM:SS.fff", "EPOCH.fff" or "   BOOT.fff" (monotonic),
// then an optional zone: the time and *end past it, or kNoTime.
LogTime logcat_time(std::string_view s, size_t *end) {
    LogTime t;
    if ((t.us = log_date_time_at(s, 0, end)) != kNoTime) {
        t.clock = LogClock::wall;
    } else if ((t = log_month_day_at(s, 0, end)).us == kNoTime) {
        size_t i = 0;
        while (i < s.size() && s[i] == ' ')
            ++i;
        if ((t = log_counted_seconds_at(s, i, end)).us == kNoTime)
            return {};
    }
    // -v zone: "+0100" after the time.
    if (*end + 6 <= s.size() && s[*end] == ' ' && (s[*end + 1] == '+' || s[*end + 1] == '-') &&
        all_digits(s.substr(*end + 2, 4)))
        *end += 6;
    return t;
}

// "P/TAG( PID): MESSAGE", with -v uid "P/TAG(UID: PID): ...".
bool parse_brief(std::string_view s, LogcatLine *out) {
    if (s.size() < 4 || kPriorities.find(s[0]) == std::string_view::npos || s[1] != '/')
        return false;
    const size_t close = s.find("):");
    if (close == std::string_view::npos)
        return false;
    const size_t open = s.rfind('(', close);
    if (open == std::string_view::npos || open < 2)
        return false;
    const std::string_view inside = log_trim(s.substr(open + 1, close - open - 1));
    const size_t uid_end = inside.find_last_of(" :");
    if (!all_digits(uid_end == std::string_view::npos ? inside : inside.substr(uid_end + 1)))
        return false;
    out->message = close + 3 <= s.size() ? s.substr(close + 3) : std::string_view();
    return true;
}

// "[UID] PID TID P TAG: MESSAGE", after a threadtime line's time.
bool parse_threadtime_body(std::string_view s, LogcatLine *out) {
    std::string_view fields[4];
    size_t count = 0;
    size_t i = 0;
    for (;;) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < s.size() && s[i] != ' ')
            ++i;
        const std::string_view field = s.substr(start, i - start);
        if (field.size() == 1 && kPriorities.find(field[0]) != std::string_view::npos &&
            (count == 2 || count == 3) && all_digits(fields[count - 2]) &&
            all_digits(fields[count - 1]))
            break;
        if (field.empty() || count == 3)
            return false;
        fields[count++] = field;
    }
    // The tag is padded to eight; it ends at the first ": " (or a bare ':' at the end).
    const size_t colon = s.find(':', i);
    if (colon == std::string_view::npos || (colon + 1 < s.size() && s[colon + 1] != ' '))
        return false;
    out->message = colon + 2 <= s.size() ? s.substr(colon + 2) : std::string_view();
    return true;
}

bool parse_logcat(std::string_view line, LogcatLine *out) {
    size_t end = 0;
    out->time = logcat_time(line, &end);
    if (out->time.us == kNoTime) {
        out->variant = "brief";
        return parse_brief(line, out);
    }
    const std::string_view body = line.substr(end);
    if (body.empty() || body[0] != ' ')
        return false;
    if (parse_brief(log_trim(body), out)) {
        out->variant = "time";
        return true;
    }
    out->variant = "threadtime";
    return parse_threadtime_body(body, out);
}

// logcat's own lines between the messages.
bool logcat_divider(std::string_view line) {
    return line.starts_with("--------- ");
}

class LogcatReader final : public LogFormReader {
  public:
    explicit LogcatReader(const ReaderSetup &setup) : setup_(setup) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        const std::string_view text = log_trim(raw);
        if (text.empty() || logcat_divider(text))
            return LineVerdict::passed_over;
        LogcatLine l;
        if (!parse_logcat(text, &l)) {
            *why = "not a logcat line (threadtime, time or brief)";
            return LineVerdict::unreadable;
        }
        if (variant_.empty())
            variant_ = l.variant;
        std::string message = log_unescape(l.message);
        std::string_view m = log_trim(message);
        std::string_view channel;
        if (!m.empty() && m[0] == '[' && m.find(']') != std::string_view::npos) {
            channel = m.substr(1, m.find(']') - 1);
            m = log_trim(m.substr(m.find(']') + 1));
        }
        const bool sent = m.starts_with("AT>");
        if (!sent && !m.starts_with("AT<"))
            return LineVerdict::passed_over;
        const std::string_view at_text = log_trim(m.substr(3));
        const int64_t at = setup_.time.stamp(l.time);
        if (sent) {
            if (at_text.empty()) {
                *why = "an AT> line without a command";
                return LineVerdict::unreadable;
            }
            setup_.transcript.command(at_text, number, at, channel);
        } else {
            setup_.transcript.modem_line(at_text, number, at, channel);
        }
        return LineVerdict::taken;
    }

    std::string variant() const override { return std::string(variant_); }

  private:
    ReaderSetup setup_;
    std::string_view variant_;
};

} // namespace

Recognition recognize_logcat(std::string_view line) {
    const std::string_view text = log_trim(line);
    LogcatLine l;
    return text.starts_with("--------- beginning of ") || parse_logcat(text, &l)
               ? Recognition::strong
               : Recognition::none;
}

std::unique_ptr<LogFormReader> make_logcat_reader(const ReaderSetup &setup) {
    return std::make_unique<LogcatReader>(setup);
}

} // namespace nwhost
