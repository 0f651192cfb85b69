#include "tools/replay_log.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>

#include "platform/mdmngr/at_lines.h"
#include "tools/input_file.h"
#include "tools/limits.h"

namespace nwhost {

namespace {

constexpr int64_t kNoTime = INT64_MIN;

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits from s[i] on, as a number; how many were read in *count.
int64_t digits(std::string_view s, size_t i, size_t *count) {
    int64_t v = 0;
    size_t n = 0;
    while (i + n < s.size() && digit(s[i + n]) && n < 18)
        v = v * 10 + (s[i + n++] - '0');
    *count = n;
    return v;
}

// "SECONDS[.FRACTION]" at s[i]: microseconds, or kNoTime; *end past it.
int64_t seconds_at(std::string_view s, size_t i, size_t *end) {
    size_t n = 0;
    int64_t whole = digits(s, i, &n);
    if (n == 0 || n > 12)
        return kNoTime;
    i += n;
    int64_t us = whole * 1000000;
    if (i < s.size() && s[i] == '.') {
        int64_t scale = 100000;
        size_t k = i + 1;
        for (; k < s.size() && digit(s[k]); ++k) {
            us += (s[k] - '0') * scale;
            scale /= 10;
        }
        if (k == i + 1)
            return kNoTime;
        i = k;
    }
    *end = i;
    return us;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "HH:MM:SS[.frac]" at s[i]: microseconds of the day, or kNoTime.
int64_t clock_at(std::string_view s, size_t i) {
    if (s.size() < i + 8 || s[i + 2] != ':' || s[i + 5] != ':')
        return kNoTime;
    size_t n = 0;
    int64_t h = digits(s.substr(0, i + 2), i, &n);
    if (n != 2)
        return kNoTime;
    int64_t m = digits(s.substr(0, i + 5), i + 3, &n);
    if (n != 2)
        return kNoTime;
    size_t end = 0;
    int64_t sec = seconds_at(s, i + 6, &end);
    if (sec == kNoTime || end < i + 8)
        return kNoTime;
    return (h * 3600 + m * 60) * 1000000 + sec;
}

// A time the log gives its line: an ISO date and time or a syslog date at
// the start, or ModemManager's own "[EPOCH.FRACTION]" before pos.
int64_t line_time(std::string_view line, size_t pos) {
    if (line.size() >= 19 && digit(line[0]) && line[4] == '-' && line[7] == '-' &&
        (line[10] == 'T' || line[10] == ' ')) {
        size_t n = 0;
        int64_t y = digits(line, 0, &n), mo = digits(line, 5, &n), d = digits(line, 8, &n);
        int64_t tod = clock_at(line, 11);
        if (tod != kNoTime)
            return days_from_civil(y, mo, d) * 86400 * 1000000 + tod;
    }
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int mo = 0; mo < 12 && line.size() >= 15; ++mo) {
        if (line.substr(0, 3) != kMonths[mo] || line[3] != ' ')
            continue;
        size_t n = 0;
        size_t at = line[4] == ' ' ? 5 : 4;
        int64_t d = digits(line, at, &n);
        int64_t tod = n > 0 ? clock_at(line, at + n + 1) : kNoTime;
        if (tod != kNoTime)
            return days_from_civil(2000, mo + 1, d) * 86400 * 1000000 + tod;
    }
    for (size_t open = line.find('['); open != std::string_view::npos && open < pos;
         open = line.find('[', open + 1)) {
        size_t end = 0;
        int64_t t = seconds_at(line, open + 1, &end);
        if (t != kNoTime && end < line.size() && line[end] == ']')
            return t;
    }
    return kNoTime;
}

// ModemManager writes a port's line ends as <CR> and <LF>.
std::string unescape_mm(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s.substr(i, 4) == "<CR>") {
            out += '\r';
            i += 4;
        } else if (s.substr(i, 4) == "<LF>") {
            out += '\n';
            i += 4;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The "+CGREG" of "+CGREG: 1", upper-cased; empty for a line without one.
std::string code_prefix(std::string_view line) {
    if (line.empty() || line[0] != '+')
        return "";
    size_t end = 1;
    while (end < line.size() && isalnum(static_cast<unsigned char>(line[end])))
        ++end;
    std::string p(line.substr(0, end));
    for (auto &c : p)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return p;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

class ReplayLog::Reader {
  public:
    explicit Reader(ReplayLog &log) : log_(log) {}

    void line(std::string_view raw, size_t number) {
        std::string_view text = trim(raw);
        if (text.empty() || text.front() == '#')
            return;
        if (form_ != Form::mm) {
            if (plain_line(text, number)) {
                decide(Form::plain);
                return;
            }
        }
        if (form_ != Form::plain && mm_line(text, number)) {
            decide(Form::mm);
            return;
        }
        if (form_ == Form::plain)
            bad(number, "neither '> COMMAND' nor '< LINE'");
        else if (form_ == Form::undecided && early_bad_.size() < kMaxReportedBadLines)
            early_bad_.push_back(number);
        else if (form_ == Form::undecided)
            ++early_bad_more_;
    }

    void too_long(size_t number) {
        bad(number, "line longer than " + std::to_string(kMaxReplayLineBytes) + " bytes");
    }

    void end(size_t last_line) {
        if (form_ == Form::mm && !rx_.empty()) {
            // A read that ended without its line end: the line as it stands.
            std::string rest;
            rest.swap(rx_);
            modem_line(rest, last_line, last_t_);
        }
        if (pending_)
            close_exchange("", pending_line_);
        if (form_ != Form::mm) {
            for (size_t n : early_bad_)
                bad(n, "neither '> COMMAND' nor '< LINE'");
            log_.bad_count_ += early_bad_more_;
        }
        const bool plain = form_ != Form::mm;
        log_.form_name_ = plain ? "plain" : "modemmanager";
        log_.form_ = std::string(plain ? "plain capture" : "ModemManager debug log") + "; detected";
    }

  private:
    enum class Form {
        undecided,
        plain,
        mm
    };

    void decide(Form f) {
        if (form_ != Form::undecided)
            return;
        form_ = f;
        if (f == Form::plain) {
            for (size_t n : early_bad_)
                bad(n, "neither '> COMMAND' nor '< LINE'");
            log_.bad_count_ += early_bad_more_;
        }
        early_bad_.clear();
        early_bad_more_ = 0;
    }

    void bad(size_t number, const std::string &why) {
        if (log_.bad_lines_.size() < kMaxReportedBadLines)
            log_.bad_lines_.push_back(log_.name_ + ":" + std::to_string(number) + ": " + why);
        ++log_.bad_count_;
    }

    int64_t stamp(int64_t t) {
        if (t == kNoTime)
            return last_t_;
        if (base_ == kNoTime) {
            base_ = t;
            log_.origin_us_ = t;
            log_.clock_ = form_ == Form::plain ? LogClock::relative : LogClock::wall;
        }
        // A clock set back in the middle of a log does not run time backwards.
        last_t_ = std::max(last_t_, t - base_);
        return last_t_;
    }

    // [SECONDS] > COMMAND | [SECONDS] < LINE
    bool plain_line(std::string_view text, size_t number) {
        int64_t t = kNoTime;
        size_t i = 0;
        if (digit(text[0])) {
            size_t end = 0;
            t = seconds_at(text, 0, &end);
            if (t == kNoTime || end >= text.size() || (text[end] != ' ' && text[end] != '\t'))
                return false;
            i = end;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
        }
        if (i >= text.size() || (text[i] != '>' && text[i] != '<'))
            return false;
        const bool sent = text[i] == '>';
        std::string_view rest = text.substr(i + 1);
        if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t')
            return false;
        rest = trim(rest);
        if (sent && rest.empty()) {
            decide(Form::plain);
            bad(number, "'>' without a command");
            return true;
        }
        const int64_t at = stamp(t);
        if (sent)
            host_sent(rest, number, at);
        else if (!rest.empty())
            modem_line(rest, number, at);
        return true;
    }

    // ... [ttyUSB2/at] --> '...'  |  ... (ttyUSB2): <-- '...'
    bool mm_line(std::string_view text, size_t number) {
        size_t pos = text.find("--> '");
        const bool sent = pos != std::string_view::npos;
        if (!sent)
            pos = text.find("<-- '");
        if (pos == std::string_view::npos || pos == 0)
            return false;
        std::string_view before = trim(text.substr(0, pos));
        const bool port =
            (before.size() > 4 && before.back() == ']' &&
             before.substr(before.rfind('[') == std::string_view::npos ? 0 : before.rfind('['))
                     .find("/at]") != std::string_view::npos) ||
            (before.size() > 3 && before.substr(before.size() - 2) == "):");
        if (!port)
            return false;
        decide(Form::mm);
        const size_t open = pos + 4;
        const size_t close = text.rfind('\'');
        if (close == std::string_view::npos || close <= open) {
            bad(number, "a port line without its closing quote");
            return true;
        }
        std::string data = unescape_mm(text.substr(open + 1, close - open - 1));
        const int64_t at = stamp(line_time(text, pos));
        if (sent) {
            while (!data.empty() && (data.back() == '\r' || data.back() == '\n'))
                data.pop_back();
            if (data.empty()) {
                bad(number, "a write to the port without a command");
                return true;
            }
            host_sent(data, number, at);
            return true;
        }
        rx_ += data;
        size_t start = 0;
        for (size_t i = 0; i < rx_.size(); ++i) {
            if (rx_[i] != '\r' && rx_[i] != '\n')
                continue;
            if (i > start)
                modem_line(std::string_view(rx_).substr(start, i - start), number, at);
            start = i + 1;
        }
        rx_.erase(0, start);
        if (rx_.size() > kMaxReplayLineBytes) {
            bad(number,
                "a modem line longer than " + std::to_string(kMaxReplayLineBytes) + " bytes");
            rx_.clear();
        }
        return true;
    }

    void host_sent(std::string_view cmd, size_t number, int64_t t) {
        if (pending_)
            close_exchange("", number); // the device got no final result to it
        pending_ = true;
        cmd_ = std::string(cmd);
        prefixes_ = mdmngr::at_response_prefixes(cmd_);
        answer_.clear();
        pending_line_ = number;
        pending_t_ = t;
    }

    void modem_line(std::string_view line, size_t number, int64_t t) {
        line = trim(line);
        if (line.empty())
            return;
        if (pending_) {
            if (line == cmd_)
                return; // the echo
            if (mdmngr::at_final_kind(line) != mdmngr::FinalKind::none) {
                pending_line_ = number;
                pending_t_ = t;
                close_exchange(line, number);
                return;
            }
            const std::string prefix = code_prefix(line);
            bool answer = prefix.empty();
            for (const auto &p : prefixes_)
                answer = answer || p == prefix;
            if (answer) {
                answer_ += line;
                answer_ += '\n';
                return;
            }
        } else if (mdmngr::at_final_kind(line) != mdmngr::FinalKind::none) {
            return; // a result with no command: nothing to replay
        }
        ReplayItem item;
        item.kind = ReplayItem::Kind::code;
        item.text = log_.intern(line);
        item.line = static_cast<uint32_t>(number);
        item.t_us = t;
        log_.items_.push_back(item);
    }

    // final empty: the command got no final result in the recording.
    void close_exchange(std::string_view final_line, size_t number) {
        ReplayItem item;
        item.kind = ReplayItem::Kind::exchange;
        item.text = log_.intern(cmd_);
        answer_ += final_line;
        item.answer = log_.intern(answer_);
        item.line = static_cast<uint32_t>(number);
        item.t_us = pending_t_;
        log_.items_.push_back(item);
        pending_ = false;
    }

    ReplayLog &log_;
    Form form_ = Form::undecided;
    std::vector<size_t> early_bad_;
    size_t early_bad_more_ = 0;
    int64_t base_ = kNoTime;
    int64_t last_t_ = 0;
    std::string rx_;
    bool pending_ = false;
    std::string cmd_;
    std::vector<std::string> prefixes_;
    std::string answer_;
    size_t pending_line_ = 0;
    int64_t pending_t_ = 0;
};

void ReplayLog::split_answer(std::string_view answer, std::vector<std::string> *lines,
                             std::string *final_line) {
    lines->clear();
    size_t start = 0;
    for (size_t nl; (nl = answer.find('\n', start)) != std::string::npos; start = nl + 1)
        lines->emplace_back(answer.substr(start, nl - start));
    *final_line = answer.substr(start);
}

std::span<const uint32_t> ReplayLog::exchanges_of(uint32_t command_text) const {
    auto by_text = [this](uint32_t item, uint32_t text) { return items_[item].text < text; };
    auto first =
        std::lower_bound(exchange_order_.begin(), exchange_order_.end(), command_text, by_text);
    auto last = first;
    while (last != exchange_order_.end() && items_[*last].text == command_text)
        ++last;
    return {first, last};
}

int ReplayLog::load(const std::string &path, std::string *error) {
    return load(path, ReplayLogOptions{}, error);
}

int ReplayLog::load(const std::string &path, const ReplayLogOptions &options, std::string *error) {
    (void)options;
    InputFile in;
    if (in.open(path, kMaxReplayBytes, error) != 0)
        return -1;
    name_ = in.name();
    Reader reader(*this);
    std::string line;
    int rc;
    while ((rc = in.next_line(&line, kMaxReplayLineBytes, error)) > 0) {
        if (in.line_number() > kMaxReplayLines) {
            *error = name_ + ": more than " + std::to_string(kMaxReplayLines) + " lines";
            return -1;
        }
        if (rc == 2)
            reader.too_long(in.line_number());
        else
            reader.line(line, in.line_number());
    }
    if (rc < 0)
        return -1;
    reader.end(in.line_number());
    if (items_.empty()) {
        *error = name_ + ": no AT exchange in it: neither ModemManager's '[port/at] --> ...' "
                         "lines nor the plain '> COMMAND' / '< LINE' form";
        return -1;
    }
    for (uint32_t i = 0; i < items_.size(); ++i)
        if (items_[i].kind == ReplayItem::Kind::exchange)
            exchange_order_.push_back(i);
    std::stable_sort(exchange_order_.begin(), exchange_order_.end(),
                     [this](uint32_t a, uint32_t b) { return items_[a].text < items_[b].text; });
    return 0;
}

} // namespace nwhost
