/*
 * A recorded AT exchange, read from a modem log into the order things
 * happened: the codes the modem sent unsolicited, and each command the
 * device sent with the answer it got.  Two forms are read:
 *
 *  - ModemManager's debug log, where each write to the modem's AT port is
 *    "[ttyUSB2/at] --> 'AT+CGREG?<CR>'" (or, in older versions,
 *    "(ttyUSB2): --> '...'") and each read "<-- '<CR><LF>+CGREG: 2,1<CR><LF>'",
 *    with <CR> and <LF> for the line ends; a read may hold part of a line,
 *    several lines, or codes inside an answer.  Its other lines are not
 *    about the AT port and are passed over.  A timestamp "[1700000000.123456]"
 *    or an ISO date and time ("2024-05-01T10:00:00.123", "2024-05-01
 *    10:00:00.123") on the line is kept.
 *  - The plain capture form: "> COMMAND" for what the host sent, "< LINE"
 *    for each line the modem sent, optionally after a time in seconds
 *    ("12.250 < +CGREG: 1"); "#" begins a comment.
 *
 * The form is that of the first line that reads as one of them.  In a plain
 * capture any other line is unreadable; in a ModemManager log a port line
 * that cannot be read is.  Unreadable lines are reported with their number
 * and left out, never guessed at.  Texts are kept once each, however often
 * the log repeats them.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nwhost {

struct ReplayItem {
    enum class Kind : uint8_t {
        code,    /* text: the line the modem sent unsolicited */
        exchange /* text: the command; answer: its lines and final result */
    };
    Kind kind = Kind::code;
    uint32_t text = 0;
    uint32_t answer = 0;
    uint32_t line = 0; /* where it is in the log (the final result's line for an exchange) */
    int64_t t_us = 0;  /* recorded time since the log's first timestamp */
};

class ReplayLog {
  public:
    /* Reads path ("-": standard input).  0; -1 with "NAME: reason" in
     * *error when the log cannot be read, breaks a limit or holds no AT
     * exchange at all.  Unreadable lines do not fail it: see bad_lines(). */
    int load(const std::string &path, std::string *error);

    const std::string &name() const { return name_; }
    const char *form() const { return plain_ ? "plain capture" : "ModemManager debug log"; }
    const std::vector<ReplayItem> &items() const { return items_; }
    const std::string &text(uint32_t id) const { return texts_[id]; }
    /* The id of a text the log holds, or -1. */
    int64_t id_of(std::string_view text) const {
        auto it = ids_.find(text);
        return it == ids_.end() ? -1 : static_cast<int64_t>(it->second);
    }
    size_t text_count() const { return texts_.size(); }
    bool has_times() const { return has_times_; }
    /* "NAME:LINE: why" for the first unreadable lines, and how many there were. */
    const std::vector<std::string> &bad_lines() const { return bad_lines_; }
    size_t bad_line_count() const { return bad_count_; }

    /* An answer's text is its lines, each followed by "\n", then the final
     * result code. */
    static void split_answer(const std::string &answer, std::vector<std::string> *lines,
                             std::string *final_line);

  private:
    class Reader;
    uint32_t intern(std::string_view text);

    std::string name_;
    bool plain_ = false;
    bool has_times_ = false;
    std::vector<ReplayItem> items_;
    std::deque<std::string> texts_;
    std::unordered_map<std::string_view, uint32_t> ids_;
    std::vector<std::string> bad_lines_;
    size_t bad_count_ = 0;
};

} // namespace nwhost
