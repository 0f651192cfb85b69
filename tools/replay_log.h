// A recorded AT exchange, read from a modem log into the order things
// happened: the codes the modem sent unsolicited, and each command the
// device sent with the answer it got.  The log's form is detected from its
// first lines, or named (--log-format NAME), or given by the user's own
// patterns; tools/log_forms.cpp lists the forms, and
// tools/scenarios/README.md shows a sample of each.
//
// Unsolicited or answer, as the log shows it: a modem line that comes
// while no command is pending, or after its command's final result, is a
// code; what comes between a command and its final result is its answer,
// but for a "+XXX:" line of another prefix than the command's response,
// which is a code the modem sent in the middle (as the tty modem reads it).
//
// Lines no reader understands are reported with their number and left
// out, never guessed at.  Texts are kept once each, however often the log
// repeats them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/log_clock.h"
#include "tools/text_pool.h"

namespace nwhost {

struct ReplayItem {
    enum class Kind : uint8_t {
        code,    // text: the line the modem sent unsolicited
        exchange // text: the command; answer: its lines and final result
    };
    Kind kind = Kind::code;
    uint32_t text = 0;
    uint32_t answer = 0;
    uint32_t line = 0; // where it is in the log (the final result's line for an exchange)
    int64_t t_us = 0;  // recorded time since the log's first timestamp
};

// How the log is to be read: by default its form is detected.
struct ReplayLogOptions {
    std::string format;          // --log-format NAME (log_forms.h); empty: detected
    std::string command_pattern; // --command-pattern: a line the host sent
    std::string modem_pattern;   // --modem-pattern: a line the modem sent
    std::string format_file;     // --log-format-file: the patterns from a file
};

class ReplayLog {
  public:
    // Reads path ("-": standard input).  0; -1 with "NAME: reason" in
    // *error when the log cannot be read, breaks a limit, holds no AT
    // exchange at all or the options are wrong (an unknown form, a bad
    // pattern).  Unreadable lines do not fail it: see bad_lines().
    int load(const std::string &path, std::string *error);
    int load(const std::string &path, const ReplayLogOptions &options, std::string *error);

    const std::string &name() const { return name_; }
    // The form read, as a user reads it, and whether it was detected:
    // "Android logcat, threadtime; detected".
    const std::string &form() const { return form_; }
    // The form's --log-format NAME ("logcat"), or "pattern".
    const std::string &form_name() const { return form_name_; }
    const std::vector<ReplayItem> &items() const { return items_; }
    std::string_view text(uint32_t id) const { return texts_.text(id); }
    // The id of a text the log holds, or -1.
    int64_t id_of(std::string_view text) const { return texts_.find(text); }
    size_t text_count() const { return texts_.size(); }
    // The exchanges of one command text, as indices into items(), in order.
    std::span<const uint32_t> exchanges_of(uint32_t command_text) const;

    bool has_times() const { return clock_ != LogClock::none; }
    LogClock clock() const { return clock_; }
    // The first time the log gives, as it writes it (the log's own zone):
    // microseconds since 1970-01-01 for a wall clock, and for a clock of
    // no year in kStandInYear (log_times.h), which is no year of the
    // log's; microseconds of the day for a time of day; else from the
    // log's own start.  Each item's t_us counts from it.
    int64_t origin_us() const { return origin_us_; }
    // "NAME:LINE: why" for the first unreadable lines, and how many there were.
    const std::vector<std::string> &bad_lines() const { return bad_lines_; }
    size_t bad_line_count() const { return bad_count_; }

    // An answer's text is its lines, each followed by "\n", then the final
    // result code.
    static void split_answer(std::string_view answer, std::vector<std::string> *lines,
                             std::string *final_line);

  private:
    class Reader;

    std::string name_;
    std::string form_;
    std::string form_name_;
    LogClock clock_ = LogClock::none;
    int64_t origin_us_ = 0;
    std::vector<ReplayItem> items_;
    TextPool texts_;
    std::vector<uint32_t> exchange_order_; // exchanges by command text, then by place
    std::vector<std::string> bad_lines_;
    size_t bad_count_ = 0;
};

} // namespace nwhost
