// gammu's debug log of an AT connection (gammu --debug textall, or
// logformat = textall in gammurc): each frame it writes or reads is
// announced and dumped in hexadecimal, sixteen bytes a line, each byte its
// two digits, its character and a bar, then the characters again:
//
//     SENDING frametype 0x00/length 0x0A/10
//     41A|54T|2B+|43C|47G|52R|45E|47G|3F?|0D                          AT+CGREG?.
//     RECEIVED frametype 0x00/length 0x1A/26
//     41A|54T|2B+|...
//
// The bytes are read from the digits; what gammu prints about them after
// (1 "AT+CGREG?", Checking line: OK, AT reply state: 1) and its other
// lines are passed over.  textalldate puts the date first
// ("Tue 2024/01/02 11:22:33: ").
#include <ctype.h>

#include "base/hex_digit.h"
#include "tools/log_form.h"
#include "tools/log_text.h"

namespace nwhost {

namespace {

constexpr std::string_view kSending[] = {"SENDING frametype ", "SENDING frame type "};
constexpr std::string_view kReceived[] = {"RECEIVED frametype ", "RECEIVED frame type "};
constexpr size_t kBytesPerLine = 16;

// The line after textalldate's "Www YYYY/MM/DD HH:MM:SS: ".
std::string_view after_date(std::string_view line, LogTime *time) {
    size_t end = 0;
    if (line.size() > 4 && line[3] == ' ' && isalpha(static_cast<unsigned char>(line[0]))) {
        const int64_t us = log_date_time_at(line, 4, &end);
        if (us != kNoTime && end + 1 < line.size() && line[end] == ':' && line[end + 1] == ' ') {
            *time = {us, LogClock::wall};
            return line.substr(end + 2);
        }
    }
    return line;
}

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
    for (std::string_view p : prefixes)
        if (text.starts_with(p))
            return true;
    return false;
}

// The bytes of a dump line, appended to *out; false (and nothing
// appended) for a line that is none.  A row's last byte has no bar after
// it when the row is full; blanks stand where a short row's bytes would.
bool dump_bytes(std::string_view line, std::string *out) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < kBytesPerLine && i < line.size() && line[i] != ' '; i += 4) {
        const int hi = hex_digit_value(line[i]),
                  lo = i + 1 < line.size() ? hex_digit_value(line[i + 1]) : -1;
        if (hi < 0 || lo < 0 || (i + 3 < line.size() && line[i + 3] != '|' && line[i + 3] != ' '))
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
        if (i + 3 >= line.size() || line[i + 3] != '|')
            break;
    }
    *out += bytes;
    return !bytes.empty();
}

class GammuReader final : public LogFormReader {
  public:
    explicit GammuReader(const ReaderSetup &setup) : setup_(setup) {}

    LineVerdict line(std::string_view raw, size_t number, std::string *why) override {
        LogTime time;
        const std::string_view text = after_date(raw, &time);
        if (announced_ > 0 && dump_bytes(text, &frame_)) {
            if (frame_.size() >= announced_)
                *why = deliver(number);
            return why->empty() ? LineVerdict::taken : LineVerdict::unreadable;
        }
        if (announced_ > 0) {
            // Never guessed at: a frame cut short is left out whole.
            *why = cut_short();
            announced_ = 0;
        }
        const bool sending = starts_with_any(text, kSending);
        if (!sending && !starts_with_any(text, kReceived))
            return why->empty() ? LineVerdict::passed_over : LineVerdict::unreadable;
        // "/length 0x0A/10": the length in decimal, last.
        const size_t slash = text.rfind('/');
        size_t n = 0;
        const int64_t length =
            slash == std::string_view::npos ? 0 : log_digits(text, slash + 1, &n);
        if (n == 0 || slash + 1 + n != log_trim(text).size()) {
            *why = "a frame without its length";
            return LineVerdict::unreadable;
        }
        announced_ = static_cast<size_t>(length);
        sending_ = sending;
        frame_.clear();
        frame_line_ = number;
        frame_t_ = setup_.time.stamp(time);
        return why->empty() ? LineVerdict::taken : LineVerdict::unreadable;
    }

    void end(size_t *bad_line, std::string *why) override {
        if (announced_ > 0) {
            *bad_line = frame_line_;
            *why = cut_short();
        }
    }

  private:
    std::string cut_short() const {
        return "the frame of line " + std::to_string(frame_line_) + " ends after " +
               std::to_string(frame_.size()) + " of its " + std::to_string(announced_) + " bytes";
    }

    // The whole frame to the transcript: "" or why its bytes cannot be read.
    std::string deliver(size_t number) {
        announced_ = 0;
        if (!sending_)
            return setup_.transcript.modem_bytes(frame_, number, frame_t_);
        for_each_line(frame_, [&](std::string_view cmd) {
            if (!log_trim(cmd).empty())
                setup_.transcript.command(cmd, frame_line_, frame_t_);
        });
        return "";
    }

    ReaderSetup setup_;
    size_t announced_ = 0; // the length of the frame being dumped; 0 between frames
    bool sending_ = false;
    std::string frame_;
    size_t frame_line_ = 0;
    int64_t frame_t_ = 0;
};

} // namespace

Recognition recognize_gammu(std::string_view line) {
    LogTime time;
    const std::string_view text = after_date(line, &time);
    return starts_with_any(text, kSending) || starts_with_any(text, kReceived) ||
                   text.starts_with("[Gammu ")
               ? Recognition::strong
               : Recognition::none;
}

std::unique_ptr<LogFormReader> make_gammu_reader(const ReaderSetup &setup) {
    return std::make_unique<GammuReader>(setup);
}

} // namespace nwhost
