/*
 * Filters the timeline's events, logs, steps and summaries and turns them into text lines or JSON
 * objects, which out_line gathers in pending_ and flush_locked writes to descriptor 1. Methods
 * that touch pending_ or failures_ hold mu_; out_line and flush_locked expect it held already, and
 * since the mutex is not recursive they must not call a method that locks. Failures wait in
 * failures_ until finish prints them and reports whether standard output could be written. The
 * first write error stays in out_errno_, and text gathered after it is dropped.
 */
#include "tools/printer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/nwmngr_ids.h"

namespace nwhost {

namespace {

using nlohmann::json;

// ANSI escape sequences: a style lasts until kReset, so whatever puts one into a line has to end
// it with kReset.
constexpr const char *kBold = "\033[1m";
constexpr const char *kDim = "\033[2m";
constexpr const char *kRed = "\033[31m";
constexpr const char *kGreen = "\033[32m";
constexpr const char *kYellow = "\033[33m";
constexpr const char *kCyan = "\033[36m";
constexpr const char *kReset = "\033[0m";
// Gathered lines are written once they come to this many bytes.
constexpr size_t kFlushAt = 64 * 1024;

bool is_at_exchange(uint32_t id) {
    return id == EVENT_MDMNGR_ATCMD_REQ || id == EVENT_MDMNGR_ATCMD_RSP;
}

// The place in the order V to F: 'W' gives 3, 'E' gives 4, and an unknown letter ranks 0 like 'V'.
// The test for '\0' is needed because strchr also finds the terminator, which would rank 6, above
// 'F'.
int level_rank(char prio) {
    static constexpr char kOrder[] = "VDIWEF";
    const char *at = strchr(kOrder, prio);
    return prio != '\0' && at != nullptr ? static_cast<int>(at - kOrder) : 0;
}

// The conventions of ls and grep: a terminal that is not "dumb", and no
// NO_COLOR in the environment.
bool wants_color(ColorMode mode, int fd) {
    if (mode != ColorMode::automatic)
        return mode == ColorMode::always;
    const char *term = getenv("TERM");
    const char *no_color = getenv("NO_COLOR");
    return isatty(fd) && (term == nullptr || strcmp(term, "dumb") != 0) &&
           (no_color == nullptr || no_color[0] == '\0');
}

// Device and inode together identify an open file, so this holds after 2>&1 and also for two
// descriptors opened on one terminal. A failed fstat, say on a closed descriptor, counts as
// different files.
bool same_file(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Records may hold bytes that are not UTF-8 (a modem's noise, say); they
// are printed replaced rather than ending the run.
std::string json_text(const json &j) {
    // An indent of -1 keeps the object on one line; the library's default handler would throw on
    // invalid UTF-8.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string stamp(int64_t t_ms) {
    char buf[32];
    // Six places keep the columns aligned up to 999999 ms; a longer time widens the field, and 32
    // bytes hold any int64_t.
    snprintf(buf, sizeof buf, "%6lld ms  ", static_cast<long long>(t_ms));
    return buf;
}

// A replayed log's own time beside the run's: "    12 ms  log 0.500 s  ".
std::string stamp(int64_t t_ms, int64_t log_us) {
    if (log_us == kNoLogTime)
        return stamp(t_ms);
    return stamp(t_ms) + "log " + log_time_text(log_us) + "  ";
}

// JSON's "log_t": the log's time in seconds, where there is one.
void add_log_time(json &j, int64_t log_us) {
    if (log_us != kNoLogTime)
        j["log_t"] = log_seconds(log_us);
}

// A modem's answer inside a message keeps its line breaks; shown escaped,
// every log line stays one line of the timeline.
std::string one_line(std::string msg) {
    // Line ends at the back are cut, and only those inside are shown: "A\r\nB\r\n" comes out as
    // A\r\nB with the backslashes printed.
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r'))
        msg.pop_back();
    std::string shown;
    for (char c : msg) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown;
}

} // namespace

// JSON on standard output gets no colour even when colour is asked for, while standard error
// follows the colour option alone.
Printer::Printer(const OutputOptions &options)
    : options_(options), color_out_(!options.json && wants_color(options.color, 1)),
      color_err_(wants_color(options.color, 2)), err_is_out_(same_file(1, 2)),
      line_at_a_time_(isatty(1) != 0 || options.shared_with_log) {}

// Writes what is still gathered, so lines printed since the last flush are not lost if finish was
// not called; a write error here is not reported.
Printer::~Printer() {
    std::lock_guard<std::mutex> lock(mu_);
    flush_locked();
}

// The caller holds mu_. A null color means plain text, and a colour is used only where color_out_
// allows it.
void Printer::out_line(const std::string &text, const char *color) {
    if (color != nullptr && color_out_) {
        pending_ += color;
        pending_ += text;
        pending_ += kReset;
    } else {
        pending_ += text;
    }
    pending_ += '\n';
    if (line_at_a_time_ || pending_.size() >= kFlushAt)
        flush_locked();
}

// Straight to the descriptor: nothing else of this program writes standard
// output while a run prints, and the entity's fflush(stdout) after each of
// its log lines then finds nothing to write.
void Printer::flush_locked() {
    const char *at = pending_.data();
    size_t left = pending_.size();
    while (left > 0 && out_errno_ == 0) {
        // write may take only a part: if 60 of 100 bytes go out, the next round offers the
        // remaining 40.
        const ssize_t n = write(STDOUT_FILENO, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so EIO stands for it; going round again could loop without
        // end.
        if (n <= 0) {
            out_errno_ = n < 0 ? errno : EIO;
            break;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    // After a failed write the rest is dropped: the run ends with the error.
    pending_.clear();
}

void Printer::flush() {
    std::lock_guard<std::mutex> lock(mu_);
    flush_locked();
}

// With a task list an event passes when either end is in it: a list of 5 alone keeps 5 to 9 and 9
// to 5, but not 9 to 7. The AT exchange test comes first and holds whatever the tasks.
bool Printer::event_shown(const TimelineEvent &ev) const {
    if (!options_.show_at && is_at_exchange(ev.id))
        return false;
    if (options_.tasks.empty())
        return true;
    return std::find(options_.tasks.begin(), options_.tasks.end(), ev.from) !=
               options_.tasks.end() ||
           std::find(options_.tasks.begin(), options_.tasks.end(), ev.to) != options_.tasks.end();
}

// Level and tag must both pass: a minimum of 'W' (3) drops 'I' (2) and keeps 'E' (4).
bool Printer::log_shown(const TimelineLog &l) const {
    if (!options_.show_log || level_rank(l.prio) < level_rank(options_.min_log_level))
        return false;
    return options_.tags.empty() ||
           std::find(options_.tags.begin(), options_.tags.end(), l.tag) != options_.tags.end();
}

void Printer::on_event(const TimelineEvent &ev) {
    if (!event_shown(ev))
        return;
    std::lock_guard<std::mutex> lock(mu_);
    if (options_.json) {
        json fields = json::object();
        // The object is keyed by name, so a field name that comes twice keeps its last value.
        for (const Field &f : ev.decoded.fields)
            fields[f.name] = f.numeric ? json(f.number) : json(f.text);
        json j = {{"type", "event"},
                  {"seq", ev.index},
                  {"t_ms", ev.t_ms},
                  {"from", ev.from},
                  {"from_name", task_name(ev.from)},
                  {"to", ev.to},
                  {"to_name", task_name(ev.to)},
                  {"id", ev.id},
                  {"name", ev.decoded.name},
                  {"reply", ev.reply},
                  {"len", ev.data.size()},
                  {"fields", fields}};
        if (!ev.decoded.record.empty())
            j["record"] = ev.decoded.record;
        if (!ev.decoded.note.empty())
            j["note"] = ev.decoded.note;
        add_log_time(j, ev.log_us);
        out_line(json_text(j), nullptr);
        return;
    }
    char head[96];
    // The widths of 16 are minimums: a longer name pushes the columns right, and snprintf cuts the
    // head at 95 characters.
    snprintf(head, sizeof(head), "%4zu  %-16s -> %-16s %4u ", ev.index, task_name(ev.from).c_str(),
             task_name(ev.to).c_str(), ev.id);
    std::string line = stamp(ev.t_ms, ev.log_us) + head;
    // Only the name is bold, so the codes are put in here and out_line gets no colour for the
    // line.
    line += color_out_ ? kBold + ev.decoded.name + kReset : ev.decoded.name;
    if (std::string fields = shown_fields_text(ev.decoded); !fields.empty()) {
        line += "  ";
        line += fields;
    }
    out_line(line, nullptr);
}

void Printer::on_log(const TimelineLog &l) {
    if (!log_shown(l))
        return;
    std::lock_guard<std::mutex> lock(mu_);
    if (options_.json) {
        json j = {{"type", "log"},  {"seq", l.index},
                  {"t_ms", l.t_ms}, {"prio", std::string(1, l.prio)},
                  {"tag", l.tag},   {"msg", l.msg}};
        add_log_time(j, l.log_us);
        out_line(json_text(j), nullptr);
        return;
    }
    const char *color = l.prio == 'E' || l.prio == 'F' ? kRed : l.prio == 'W' ? kYellow : kDim;
    if (options_.logcat_form) {
        // One message can give several lines; each gets its own colour and reset.
        for (const std::string &line :
             logcat_lines(*options_.logcat_form, {l.when, l.pid, l.tid, l.prio, l.tag, l.msg}))
            out_line(line, color);
        return;
    }
    out_line(stamp(l.t_ms, l.log_us) + "      log " + std::string(1, l.prio) + " " + l.tag + ":" +
                 one_line(l.msg),
             color);
}

void Printer::on_step(const std::string &where, const std::string &text, int64_t t_ms,
                      int64_t log_us) {
    std::lock_guard<std::mutex> lock(mu_);
    if (options_.json) {
        json j = {{"type", "step"}, {"t_ms", t_ms}, {"where", where}, {"text", text}};
        add_log_time(j, log_us);
        out_line(json_text(j), nullptr);
    } else {
        out_line(stamp(t_ms, log_us) + "----  " + where + ": " + text, kCyan);
    }
    flush_locked();
}

void Printer::note(const std::string &kind, const std::string &text) {
    std::lock_guard<std::mutex> lock(mu_);
    if (options_.json)
        out_line(json_text({{"type", kind}, {"t_ms", run_ms()}, {"text", text}}), nullptr);
    else
        out_line(stamp(run_ms()) + "  " + kind + "  " + text, kind == "ok" ? kGreen : nullptr);
    flush_locked();
}

void Printer::failure(const std::string &kind, const std::string &text) {
    std::lock_guard<std::mutex> lock(mu_);
    failures_.emplace_back(kind, text);
}

// A default json is null and not an object, so on_summary leaves "fields" out.
void Printer::summary_line(const std::string &title, const std::string &line) {
    on_summary(title, line, json());
}

// In text form an empty line prints the title as a heading and later calls print only their line,
// so the heading has to be sent first. In JSON every object carries its title and stands alone.
void Printer::on_summary(const std::string &title, const std::string &line, const json &fields) {
    std::lock_guard<std::mutex> lock(mu_);
    if (options_.json) {
        json j = {{"type", "summary"}, {"title", title}};
        if (!line.empty())
            j["text"] = line;
        if (fields.is_object() && !fields.empty())
            j["fields"] = fields;
        out_line(json_text(j), nullptr);
        return;
    }
    if (line.empty())
        out_line("====  " + title, kBold);
    else
        out_line("      " + line, nullptr);
}

// finish empties the list, so this has to be called before it to see anything.
std::vector<std::string> Printer::failure_texts() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> texts;
    for (const auto &[kind, text] : failures_)
        texts.push_back(kind + ": " + text);
    return texts;
}

int Printer::finish() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto &[kind, text] : failures_) {
        // A terminal shows both streams: there the failure is said once.
        if (options_.json)
            out_line(json_text({{"type", kind}, {"t_ms", run_ms()}, {"text", text}}), nullptr);
        else if (!err_is_out_)
            out_line(stamp(run_ms()) + "  " + kind + "  " + text, kRed);
        std::string line = "nwmngr-host: " + kind + ": " + text;
        if (color_err_)
            line = kRed + line + kReset;
        line += '\n';
        // Gathered output goes first, so the two streams keep their order where both reach the
        // same file or terminal.
        flush_locked();
        fwrite(line.data(), 1, line.size(), stderr);
    }
    failures_.clear();
    flush_locked();
    // stdio has a buffer and an error flag of its own, apart from the direct writes, so it is
    // asked as well; an error flush_locked met earlier is kept.
    if ((fflush(stdout) != 0 || ferror(stdout)) && out_errno_ == 0)
        out_errno_ = errno != 0 ? errno : EIO;
    if (out_errno_ != 0) {
        // A reader that went away (a pager closed early) needs no message.
        if (out_errno_ != EPIPE)
            fprintf(stderr, "nwmngr-host: cannot write standard output: %s\n",
                    strerror(out_errno_));
        return -1;
    }
    return 0;
}

} // namespace nwhost
