/*
 * Builds rows from two streams, the statuses a replay meets in the log and the notifications the
 * listener gets, and marks where they differ. code_played opens a row, notified adds to it, and
 * settle judges and stores it; settle has to run before the next code_played, which would
 * overwrite the open row. Notifications for other lines wait in after_open_ meanwhile. summarise
 * settles once more and hands the kept rows, as text and JSON, to the timeline. The open row, the
 * stored rows and the counters are guarded by mu_, which the private helpers expect to be held
 * where they touch them.
 */
#include "tools/registration_compare.h"

#include <nlohmann/json.hpp>

#include "platform/mdmngr/at_lines.h"
#include "tools/event_decoder.h"

namespace nwhost {

namespace {

using nlohmann::json;

// The table keeps the first 60 and the last 20 rows, the list of disagreements its first 20 and no
// tail; the totals count the rest too.
constexpr size_t kHeadRows = 60;
constexpr size_t kTailRows = 20;
constexpr size_t kListedDisagreements = 20;
// Notifications set beside one code; more are counted.
constexpr size_t kToldPerRow = 8;

// ReportedStatus::code points at these literals, so it stays valid after the line it was read from
// is gone.
constexpr std::string_view kCodes[] = {"+CGREG", "+CEREG", "+C5GREG"};

bool entity_own_line(std::string_view line) {
    return line == "+CGREG: 98" || line == "+CGREG: 99";
}

// The n-th comma-separated field after the colon, trimmed; nothing past the end.
std::optional<std::string_view> field(std::string_view params, size_t n) {
    // For " 2, 1" n = 0 gives "2", n = 1 gives "1" and n = 2 gives nothing. An empty field still
    // counts: "2,,1" gives "" for n = 1.
    for (size_t i = 0;; ++i) {
        const size_t comma = params.find(',');
        // At the last field comma is npos, and substr then takes all that is left.
        std::string_view f = params.substr(0, comma);
        while (!f.empty() && f.front() == ' ')
            f.remove_prefix(1);
        while (!f.empty() && f.back() == ' ')
            f.remove_suffix(1);
        if (i == n)
            return f;
        if (comma == std::string_view::npos)
            return std::nullopt;
        params.remove_prefix(comma + 1);
    }
}

// Calls f with each line of an answer as the log keeps it, the lines before
// the final result, each followed by "\n" (ReplayLog::split_answer's lines).
template <typename F> void for_each_answer_line(std::string_view answer, F f) {
    // What follows the last "\n" is not passed on: "+CGREG: 2,1\nOK" calls f once, with the status
    // line.
    for (size_t nl; (nl = answer.find('\n')) != std::string_view::npos;
         answer.remove_prefix(nl + 1))
        f(answer.substr(0, nl));
}

} // namespace

// "+CGREG: 2,1" gives 2 as a code and 1 in an answer. The colon must follow the name directly, and
// a field that is absent or not a number gives nothing: "+CGREG: 1" in an answer has no second
// field.
std::optional<ReportedStatus> reported_status(std::string_view line, bool in_answer) {
    for (std::string_view code : kCodes) {
        if (!mdmngr::at_starts_with(line, code) || line.size() <= code.size() ||
            line[code.size()] != ':')
            continue;
        std::optional<std::string_view> f = field(line.substr(code.size() + 1), in_answer ? 1 : 0);
        std::optional<int> stat = f ? mdmngr::at_parse_int(*f) : std::nullopt;
        if (!stat)
            return std::nullopt;
        return ReportedStatus{code, *stat};
    }
    return std::nullopt;
}

// The value is the index, so the order of the words matters. Values outside 0 to 10 give "" and
// not null, so callers can build a string from the result directly.
const char *stat_meaning(int stat) {
    static constexpr const char *kMeanings[] = {"not registered",
                                                "registered, home",
                                                "searching",
                                                "registration denied",
                                                "unknown",
                                                "registered, roaming",
                                                "SMS only, home",
                                                "SMS only, roaming",
                                                "emergency only",
                                                "CSFB not preferred, home",
                                                "CSFB not preferred, roaming"};
    return stat >= 0 && static_cast<size_t>(stat) < std::size(kMeanings) ? kMeanings[stat] : "";
}

RegistrationCompare::RegistrationCompare()
    : rows_(kHeadRows, kTailRows), disagreements_(kListedDisagreements, 0) {}

RegistrationCompare::Row RegistrationCompare::status_row(Row::By by, uint32_t line, int64_t log_us,
                                                         const ReportedStatus &status) {
    Row row;
    row.by = by;
    row.line = line;
    row.log_us = log_us;
    row.code = std::string(status.code);
    row.stat = status.stat;
    return row;
}

void RegistrationCompare::code_played(uint32_t line, int64_t log_us, std::string_view text,
                                      bool taken) {
    std::lock_guard<std::mutex> lock(mu_);
    std::optional<ReportedStatus> status = reported_status(text, false);
    // A code without a registration status opens no row; a notification that comes after it, with
    // nothing open, becomes a listener row of its own.
    if (!status)
        return;
    open_ = status_row(Row::By::code, line, log_us, *status);
    open_->taken = taken;
    // Kept exactly as played, because notified and judge compare a notification's line with it
    // whole.
    open_text_ = std::string(text);
    ++by_code_;
}

// Rows from an answer are stored at once and not judged, as no notification is expected for them.
// The replay calls settle first, so the row of the code before already stands ahead of these.
void RegistrationCompare::exchange_passed(uint32_t line, int64_t log_us, std::string_view cmd,
                                          std::string_view answer) {
    std::lock_guard<std::mutex> lock(mu_);
    for_each_answer_line(answer, [&](std::string_view l) {
        std::optional<ReportedStatus> status = reported_status(l, true);
        if (!status)
            return;
        Row row = status_row(Row::By::answer, line, log_us, *status);
        row.command = std::string(cmd);
        ++in_answers_;
        store(std::move(row));
    });
}

void RegistrationCompare::settle() {
    std::lock_guard<std::mutex> lock(mu_);
    if (open_) {
        // judge compares with open_text_, so it has to run before that is cleared, and before the
        // row is moved away.
        judge(*open_);
        store(std::move(*open_));
        // An optional that was moved from still holds a value; only reset marks the row as closed.
        open_.reset();
    }
    open_text_.clear();
    for (Row &row : after_open_)
        store(std::move(row));
    after_open_.clear();
}

void RegistrationCompare::note_answers(const ReplayLog &log) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const ReplayItem &item : log.items()) {
        if (item.kind != ReplayItem::Kind::exchange)
            continue;
        for_each_answer_line(log.text(item.answer), [&](std::string_view line) {
            // Both views point into the log's text. emplace keeps the first entry, so a line that
            // answered several commands is put down to the earliest of them.
            if (reported_status(line, true))
                answer_lines_.emplace(line, log.text(item.text));
        });
    }
}

void RegistrationCompare::notified(const Notification &n) {
    std::lock_guard<std::mutex> lock(mu_);
    ++notifications_;
    // The entity's own lines join the open row although they differ from its text; judge passes
    // over them, so they alone do not count as the status having been told.
    if (open_ && (n.line == open_text_ || entity_own_line(n.line))) {
        if (open_->told.size() < kToldPerRow)
            open_->told.push_back(n);
        return;
    }
    Row row;
    row.by = Row::By::listener;
    row.log_us = n.log_us;
    row.told.push_back(n);
    // An own line gets here only when no code is open, and it is no disagreement. For any other
    // line answer_lines_ decides which of the two reasons is given.
    if (!entity_own_line(n.line)) {
        auto answer = answer_lines_.find(n.line);
        row.disagreement =
            answer != answer_lines_.end()
                ? "a notification for a line the log shows as an answer to " +
                      std::string(answer->second)
                : "a notification for a line the log does not hold as the code played";
    }
    // Held back while a code is open, so that settle can store the code's row ahead of it.
    if (open_)
        after_open_.push_back(std::move(row));
    else
        store(std::move(row));
}

// Only the first notification with the code's own text decides. If the row has stat 2, being told
// 2 leaves the disagreement empty and being told 1 fills it; with no such notification the text at
// the end applies.
void RegistrationCompare::judge(Row &row) const {
    const std::string reported = std::string(stat_meaning(row.stat)) +
                                 " (stat=" + std::to_string(row.stat) + ") by " + row.code;
    for (const Notification &n : row.told) {
        if (n.line != open_text_)
            continue;
        if (n.stat != row.stat)
            row.disagreement = "the listener was told stat=" + std::to_string(n.stat) +
                               "; the modem reported " + reported;
        return;
    }
    row.disagreement = "the modem reported " + reported + "; no notification went out" +
                       (row.taken ? "" : " (no subscription took the code)");
}

void RegistrationCompare::store(Row row) {
    // The copy is added before row is moved into rows_. A disagreeing row can thus appear in both
    // sections, and in the second even when it fell between head and tail of the first.
    if (!row.disagreement.empty())
        disagreements_.add(row);
    rows_.add(std::move(row));
}

std::string RegistrationCompare::told_text(const Notification &n, bool with_line) {
    // "#" appended: GCC 12 takes a literal put before a temporary string
    // for an overlapping copy (-Wrestrict at -O2).
    std::string out = "#";
    out += std::to_string(n.seq) + " stat=" + std::to_string(n.stat);
    if (with_line)
        out += " \"" + escape_text(n.line) + "\"";
    return out;
}

json RegistrationCompare::row_fields(const Row &row) {
    json j = {{"by", row.by == Row::By::code     ? "code"
                     : row.by == Row::By::answer ? "answer"
                                                 : "listener"}};
    if (row.log_us != kNoLogTime)
        j["log_t"] = log_seconds(row.log_us);
    // A listener row has no line, code or status from the log; leaving them out keeps the default
    // zeros from reading as a reported status.
    if (row.by != Row::By::listener) {
        j["line"] = row.line;
        j["code"] = row.code;
        j["stat"] = row.stat;
    }
    if (!row.command.empty())
        j["command"] = row.command;
    // A code that led to no notification gets an empty array, while an answer has no such key at
    // all.
    if (row.by != Row::By::answer) {
        json told = json::array();
        for (const Notification &n : row.told)
            told.push_back({{"seq", n.seq}, {"stat", n.stat}, {"raw_data", n.line}});
        j["notifications"] = told;
    }
    if (!row.disagreement.empty())
        j["disagrees"] = row.disagreement;
    return j;
}

std::string RegistrationCompare::row_text(const Row &row) const {
    std::string out = row.log_us == kNoLogTime ? "log -" : "log " + log_time_text(row.log_us);
    out += row.by == Row::By::listener ? "  " : "  line " + std::to_string(row.line) + "  ";
    switch (row.by) {
    case Row::By::code:
    case Row::By::answer: {
        out += row.by == Row::By::code ? "code    " : "answer  ";
        out += row.code + " stat=" + std::to_string(row.stat);
        if (const char *meaning = stat_meaning(row.stat); meaning[0] != '\0')
            out += std::string(" (") + meaning + ")";
        if (row.by == Row::By::answer) {
            out += " to " + row.command;
            break;
        }
        out += "  listener:";
        if (row.told.empty())
            out += " nothing";
        // The notification's line is quoted only for the entity's own lines; the others repeat the
        // code played.
        for (size_t i = 0; i < row.told.size(); ++i)
            out +=
                (i == 0 ? " " : ", ") + told_text(row.told[i], entity_own_line(row.told[i].line));
        break;
    }
    case Row::By::listener:
        // notified puts its one notification into a listener row before storing it, so front has
        // something to return.
        out += "listener " + told_text(row.told.front(), true);
        break;
    }
    if (!row.disagreement.empty())
        out += "  << disagrees: " + row.disagreement;
    return out;
}

void RegistrationCompare::summarise(Timeline &timeline) {
    // Without this the last code's row would be missing. It takes mu_ itself, so it has to come
    // before the lock below.
    settle();
    struct Section {
        std::string title;
        std::vector<std::pair<std::string, json>> lines;
    };
    Section rows, disagreeing;
    {
        std::lock_guard<std::mutex> lock(mu_);
        rows.title = "registration in the log beside the listener: " + std::to_string(by_code_) +
                     " statuses by code, " + std::to_string(in_answers_) + " in answers; " +
                     std::to_string(notifications_) + " notifications; " +
                     std::to_string(disagreements_.total()) + " disagreements";
        for (const Row &row : rows_.head())
            rows.lines.emplace_back(row_text(row), row_fields(row));
        // Stands where the gap is: of 100 rows, 60 come first, then this line says 20, then the
        // last 20 follow.
        if (rows_.left_out() > 0)
            rows.lines.emplace_back("... " + std::to_string(rows_.left_out()) + " rows more ...",
                                    json());
        for (const Row &row : rows_.tail())
            rows.lines.emplace_back(row_text(row), row_fields(row));
        if (rows_.total() == 0)
            rows.lines.emplace_back("none: the log holds no +CGREG, +CEREG or +C5GREG status and "
                                    "the listener was told nothing",
                                    json());
        disagreeing.title =
            "where the log and the listener disagree: " + std::to_string(disagreements_.total());
        for (const Row &row : disagreements_.head())
            disagreeing.lines.emplace_back(row_text(row), row_fields(row));
        if (disagreements_.left_out() > 0)
            disagreeing.lines.emplace_back(
                "... and " + std::to_string(disagreements_.left_out()) + " more", json());
        if (disagreements_.total() == 0)
            disagreeing.lines.emplace_back("none", json());
    }
    // The timeline's listeners take their own locks: ours is not held.
    for (const Section *section : {&rows, &disagreeing}) {
        // The empty text makes Printer show the title as a heading; the lines then follow under
        // the same title.
        timeline.summary(section->title, "", json());
        for (const auto &[text, fields] : section->lines)
            timeline.summary(section->title, text, fields);
    }
}

} // namespace nwhost
