/*
 * Turns a log file, or the entry of a zip archive, into a list of unsolicited codes and
 * command/answer exchanges, with an index of the exchanges by command. load() settles the options
 * first, then hands each line to a Reader, which holds off until the log's form is known and then
 * passes lines to that form's own reader. Items and texts go straight into the ReplayLog through
 * the transcript, so a failed load can leave some behind. The form, the clock and the index are
 * filled only after the last line, since a short log may get its form only then.
 */
#include "tools/replay_log.h"

#include <algorithm>
#include <memory>

#include "tools/at_transcript.h"
#include "tools/input_file.h"
#include "tools/limits.h"
#include "tools/log_detector.h"
#include "tools/log_form.h"
#include "tools/log_pattern.h"
#include "tools/log_times.h"
#include "tools/zip_entry.h"

namespace nwhost {

namespace {

constexpr std::string_view kZipMagic = "PK\x03\x04";

} // namespace

// The log's lines to the form's reader, once the form is known, and what
// the reader could not read to the list of unreadable lines.
class ReplayLog::Reader {
  public:
    // A forced form gets its reader at once and the detector is never asked. The setup keeps a
    // pointer to patterns, so they must outlive the Reader.
    Reader(ReplayLog &log, const LogForm *forced, const LogPatterns &patterns)
        : log_(log), transcript_(log.texts_, log.items_), setup_{transcript_, time_, &patterns},
          form_(forced) {
        if (form_ != nullptr)
            reader_ = form_->make(setup_);
    }

    void line(std::string_view text, size_t number, bool too_long) {
        if (reader_ == nullptr) {
            const LogForm *form = detector_.line(text, number, too_long);
            if (form == nullptr)
                return;
            // Asked before start(), which replaces the detector. If this line was among the held
            // ones, start() has already read it, and reading it again would record it twice.
            const bool held = detector_.last_held();
            start(form);
            if (held)
                return;
        }
        read(text, number, too_long);
    }

    // 0, or -1 when nothing of the log reads as any form.
    int end(size_t last_line) {
        // The log ended before its lines settled a form, so the detector decides on what it has.
        if (reader_ == nullptr) {
            const LogForm *form = detector_.at_end();
            if (form == nullptr)
                return -1;
            start(form);
        }
        size_t bad_line = 0;
        std::string why;
        reader_->end(&bad_line, &why);
        if (!why.empty())
            bad(bad_line, why);
        transcript_.end(last_line);
        return 0;
    }

    bool full() const { return transcript_.full(); }
    const LogForm *form() const { return form_; }
    std::string variant() const { return reader_ != nullptr ? reader_->variant() : ""; }
    const RecordedTime &time() const { return time_; }

  private:
    // The form found: the lines held while it was looked for are read, and
    // those that were not held are unreadable where the form says so.
    void start(const LogForm *form) {
        form_ = form;
        reader_ = form_->make(setup_);
        for (const LogDetector::Held &h : detector_.held())
            read(h.text, h.number, h.too_long);
        // An empty other_line_why means the form does not count the lines before it as unreadable.
        if (!form_->other_line_why.empty()) {
            for (size_t n : detector_.unheld())
                bad(n, std::string(form_->other_line_why));
            // The detector may list fewer line numbers than it counted. With 500 unheld and 20
            // listed, bad() has counted 20 and this adds the other 480.
            log_.bad_count_ += detector_.unheld_count() - detector_.unheld().size();
        }
        detector_ = LogDetector();
    }

    void read(std::string_view text, size_t number, bool too_long) {
        if (too_long) {
            bad(number, "line longer than " + std::to_string(kMaxReplayLineBytes) + " bytes");
            return;
        }
        std::string why;
        if (reader_->line(text, number, &why) == LineVerdict::unreadable)
            bad(number, why);
    }

    void bad(size_t number, const std::string &why) {
        // Only the stored messages are capped; the count goes on, so bad_line_count() may exceed
        // the size of bad_lines().
        if (log_.bad_lines_.size() < kMaxReportedBadLines)
            log_.bad_lines_.push_back(log_.name_ + ":" + std::to_string(number) + ": " + why);
        ++log_.bad_count_;
    }

    ReplayLog &log_;
    AtTranscript transcript_;
    RecordedTime time_;
    ReaderSetup setup_;
    const LogForm *form_;
    std::unique_ptr<LogFormReader> reader_;
    LogDetector detector_;
};

// Whatever follows the last newline is the final result: "+CSQ: 20,99\nOK" gives one line and
// "OK". An answer without a newline gives no lines and is all final result.
void ReplayLog::split_answer(std::string_view answer, std::vector<std::string> *lines,
                             std::string *final_line) {
    lines->clear();
    size_t start = 0;
    for (size_t nl; (nl = answer.find('\n', start)) != std::string::npos; start = nl + 1)
        lines->emplace_back(answer.substr(start, nl - start));
    *final_line = answer.substr(start);
}

// Binary search by text id, which works only because load() sorts exchange_order_ by that id. The
// span points into exchange_order_ and is empty for a command the log lacks.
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
    LogPatterns patterns;
    if (load_log_patterns(options, &patterns, error) != 0)
        return -1;
    // Tested on the loaded patterns rather than the options, as they may also come from the format
    // file. Either one is enough.
    const bool by_patterns = !patterns.command.empty() || !patterns.modem.empty();
    const LogForm *forced = nullptr;
    if (by_patterns) {
        if (!options.format.empty()) {
            *error = "--log-format names a form the patterns describe already: give one or the "
                     "other";
            return -1;
        }
        forced = find_log_form("pattern");
    } else if (!options.format.empty()) {
        forced = find_log_form(options.format);
        if (forced == nullptr || forced->recognize == nullptr) {
            *error = "--log-format: no form '" + options.format + "' (" + log_form_names() +
                     "; --command-pattern and --modem-pattern describe another)";
            return -1;
        }
    }

    InputFile file;
    if (file.open(path, kMaxReplayBytes, error) != 0)
        return -1;
    name_ = file.name();
    std::string magic;
    if (file.peek(kZipMagic.size(), &magic, error) != 0)
        return -1;
    ZipEntry zip;
    InputFile entry;
    InputFile *in = &file;
    // A zip is told by its first bytes, whatever the file is called. It is opened again by path,
    // which standard input does not have.
    if (magic == kZipMagic) {
        if (path == "-") {
            *error = name_ + ": a .zip archive: give its file name, unzip reads it from a file";
            return -1;
        }
        if (zip.open(path, kMaxReplayBytes, error) != 0)
            return -1;
        // The entry takes the outer file's name, so messages about its lines name what the user
        // gave.
        entry.open_descriptor(zip.fd(), name_, kMaxReplayBytes);
        in = &entry;
    }

    Reader reader(*this, forced, patterns);
    std::string line;
    int rc;
    while ((rc = in->next_line(&line, kMaxReplayLineBytes, error)) > 0) {
        if (in->line_number() > kMaxReplayLines) {
            *error = name_ + ": more than " + std::to_string(kMaxReplayLines) + " lines";
            return -1;
        }
        // next_line() gives 2 for a line over the byte limit; such a line is reported as
        // unreadable and the load goes on.
        reader.line(line, in->line_number(), rc == 2);
        if (reader.full()) {
            *error = name_ + ": more than " + std::to_string(kMaxReplayItems) +
                     " recorded codes and commands";
            return -1;
        }
    }
    // finish() runs only when reading ended without an error, and for a plain log too, where zip
    // was never opened and it has to return 0.
    if (rc < 0 || zip.finish(error) != 0)
        return -1;
    if (reader.end(in->line_number()) != 0) {
        *error = name_ +
                 ": no AT exchange in it: no line reads as one of the forms the replay "
                 "knows (" +
                 log_form_names() +
                 "); --log-format NAME reads it as one, --command-pattern and --modem-pattern "
                 "describe another";
        return -1;
    }
    const LogForm &form = *reader.form();
    form_name_ = std::string(form.name);
    if (by_patterns) {
        form_ = patterns.description;
    } else {
        const std::string variant = reader.variant();
        form_ = std::string(form.description) + (variant.empty() ? "" : ", " + variant) +
                (zip.entry().empty() ? "" : ", " + zip.entry() + " in the zip") +
                (forced != nullptr ? "; as --log-format names it" : "; detected");
    }
    // The form was recognized or named, but its reader found no code or command; the failure above
    // is for a log that matched no form.
    if (items_.empty()) {
        *error = name_ + ": no AT exchange in it: read as " + form_ + ", it holds " +
                 std::string(form.none_found);
        return -1;
    }
    clock_ = reader.time().clock();
    origin_us_ = reader.time().origin_us();
    for (uint32_t i = 0; i < items_.size(); ++i)
        if (items_[i].kind == ReplayItem::Kind::exchange)
            exchange_order_.push_back(i);
    // Stable, so exchanges of one command stay in log order. If items 1 and 3 are command text 5
    // and item 2 is text 3, the order is 2, 1, 3, and exchanges_of(5) gives 1, 3.
    std::stable_sort(exchange_order_.begin(), exchange_order_.end(),
                     [this](uint32_t a, uint32_t b) { return items_[a].text < items_[b].text; });
    return 0;
}

} // namespace nwhost
