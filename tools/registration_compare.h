// A replay's registration as the log shows it, set beside what the
// listener was told.  Every status the modem reported, by an unsolicited
// +CGREG, +CEREG or +C5GREG code or in the recorded answer to a command,
// is a row with the log's time and line; each code's row holds the
// notifications (803) that went out while it was the code last played, and
// a row is marked where the two disagree:
//
//  - the modem reported a status by code and no notification went out for
//    it, or one went out with another status;
//  - a notification went out for a line the log shows as part of an
//    answer (a read's "+CGREG: 2,1"), or for another line than the code
//    played (one a scenario beside the replay injected, say).
//
// The entity's own lines ("+CGREG: 98", "+CGREG: 99") count with the code
// they follow.  A notification belongs to the code last played when it came:
// in the replay's default pacing the entity is idle before each item, so
// that is the code that caused it; under --speed it is the code last due.
//
// What is kept stays within a bound whatever the log's length: the first
// and the last rows, the first disagreements, and counts of the rest.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/head_tail.h"
#include "tools/replay_log.h"
#include "tools/timeline.h"

namespace nwhost {

// What the listener got: one 803.
struct Notification {
    size_t seq = 0;
    int64_t t_ms = 0;
    int64_t log_us = kNoLogTime;
    int64_t stat = 0;
    int64_t wifi_state = 0;
    std::string line; // raw_data
};

// The status a registration line reports: "+CGREG", 2.
struct ReportedStatus {
    std::string_view code;
    int stat = 0;
};

// As a code the status is the first field ("+CGREG: 2,..."); in an answer
// to a read, the second, after the report mode ("+CGREG: 2,1,...").
std::optional<ReportedStatus> reported_status(std::string_view line, bool in_answer);

// 27.007's words for a <stat> value, "" for one it does not name.
const char *stat_meaning(int stat);

class RegistrationCompare {
  public:
    RegistrationCompare();

    // The replay plays a code of the log at line, recorded at log_us; taken:
    // some subscription wants it.
    void code_played(uint32_t line, int64_t log_us, std::string_view text, bool taken);
    // The replay passed a recorded exchange: its answer's statuses are rows.
    // answer: as the log keeps it (ReplayLog::text of the item's answer).
    void exchange_passed(uint32_t line, int64_t log_us, std::string_view cmd,
                         std::string_view answer);
    // Everything the code played last caused has come (the entity is idle,
    // or the next item is due): its row is complete.
    void settle();
    // Learns the log's answer lines that report a status, so a notification
    // for one is told apart; log must outlive this.
    void note_answers(const ReplayLog &log);
    // The listener got a notification.
    void notified(const Notification &n);

    // The summary's two sections, through the timeline's listeners.
    void summarise(Timeline &timeline);

  private:
    struct Row {
        enum class By : uint8_t {
            code,
            answer,
            listener // a notification no code of the log accounts for
        };
        By by = By::code;
        uint32_t line = 0;
        int64_t log_us = kNoLogTime;
        std::string code;
        int stat = 0;
        bool taken = true;
        std::string command; // an answer's
        std::vector<Notification> told;
        std::string disagreement;
    };

    static Row status_row(Row::By by, uint32_t line, int64_t log_us, const ReportedStatus &status);
    void store(Row row);
    void judge(Row &row) const;
    std::string row_text(const Row &row) const;
    static nlohmann::json row_fields(const Row &row);
    static std::string told_text(const Notification &n, bool with_line);

    std::mutex mu_;
    std::optional<Row> open_;     // the code played last, while what it caused comes
    std::string open_text_;       // its line
    std::vector<Row> after_open_; // notifications that came meanwhile for other lines
    std::unordered_map<std::string_view, std::string_view> answer_lines_; // line: its command
    HeadTail<Row> rows_;
    HeadTail<Row> disagreements_;
    size_t by_code_ = 0;
    size_t in_answers_ = 0;
    size_t notifications_ = 0;
};

} // namespace nwhost
