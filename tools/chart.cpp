/*
 * Draws a run as a sequence chart: a lane for each task, an arrow for each event, and rows for log
 * lines and steps, as a plain SVG or an HTML page around one. The on_ methods turn what they are
 * handed into rows kept in memory, in the order they came. Once a limit is met, count_in_run
 * gathers what follows into runs that share one listener status, and close_run makes a row of
 * each. Nothing is drawn until finish, because lane widths and text room depend on which lanes
 * were used and whether a row has a log time. open must come first, as it sets the path, title and
 * format that finish uses.
 */
#include "tools/chart.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/nwmngr_ids.h"

namespace nwhost {

namespace {

// The supplicant is no framework task; its lane stands for its socket.
constexpr int32_t kSupplicantLane = -1;
// Every task the tool does not know shares the last lane.
constexpr int32_t kOtherLane = -2;
// Left to right on the page. An entry's index is the lane number that rows and lanes_used_ hold,
// so kOtherLane has to stay last: lane_of and on_event take kLanes - 1 for it.
constexpr int32_t kLaneOrder[] = {kHostTaskId,    TASK_ID_NWMNGR,          TASK_ID_NWMNGR_CELL_INFO,
                                  TASK_ID_MDMNGR, TASK_ID_PS_REG_LISTENER, TASK_ID_EPDGA,
                                  TASK_ID_RU,     kSupplicantLane,         kOtherLane};
constexpr size_t kLanes = sizeof(kLaneOrder) / sizeof(kLaneOrder[0]);
static_assert(kLanes <= 16, "ChartWriter::lanes_used_ holds a flag for each lane");

// The width the chart is laid out for: a 1,400 px window less its
// scroll bar; and the room the key fields need beside the lanes.
constexpr double kPageWidth = 1380;
// Taken off the page before the lanes share the rest. With all nine lanes and log times that
// leaves (1380 - 112 - 400) / 9 = 96.4 px a lane, just over kMinLaneWidth; a tenth lane would be
// held at 96 px and eat into this room.
constexpr double kBesideMin = 400;
constexpr double kMinLaneWidth = 96;
constexpr double kMaxLaneWidth = 170;
constexpr double kTimeColumn = 72;
constexpr double kTimeColumnWithLog = 112;
// Monospace glyph widths at 11 and 10 px, a little over what browsers draw.
constexpr double kCharWidth = 6.7;
constexpr double kNoteCharWidth = 6.1;

constexpr double kLaneHead = 40;
constexpr double kHeaderLine = 15;
// Row heights. The baselines written as plain numbers in finish and time_texts are fitted to them
// (an event row's second lines stand at 25 and 26 of its 30 px), so a height changed here needs
// those looked at too.
constexpr double kEventRow = 30;
constexpr double kNoteRow = 15;
constexpr double kStepRow = 20;
constexpr double kRunRow = 32;

// The summary at the top: every section's title with its first lines.
constexpr size_t kSummaryKept = 60;
// A section's title is not counted among these lines, but it does count towards kSummaryKept.
constexpr size_t kSummaryLinesPerSection = 3;
constexpr size_t kDetailChars = 1500;
constexpr size_t kNoteChars = 1000;

// Text for XML: the five specials as entities, control bytes and bytes
// outside ASCII as \xNN, so any record or modem noise makes a valid file.
std::string xml(std::string_view text) {
    // Read as unsigned char, so that a byte such as 0xc3 compares as 195 and prints as \xc3; as a
    // negative char it would be widened with its sign before printing.
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string lane_name(int32_t lane) {
    if (lane == kSupplicantLane)
        return "SUPPLICANT";
    if (lane == kOtherLane)
        return "other tasks";
    return task_name(lane);
}

// An 803 to the listener: the status the summarised runs follow.
bool is_notification(const TimelineEvent &ev) {
    return ev.id == EVENT_NWMNGR_PS_REG_STATE_NOTIFY && ev.to == TASK_ID_PS_REG_LISTENER;
}

// Linear search over nine entries. A task not in kLaneOrder gets the last index, 8, the lane of
// kOtherLane.
size_t lane_of(int32_t task) {
    for (size_t i = 0; i < kLanes; ++i)
        if (kLaneOrder[i] == task)
            return i;
    return kLanes - 1;
}

std::string num(double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// At most max characters, the cut shown.
std::string cut(std::string text, size_t max) {
    // Counted in bytes, dots included: 12 characters cut to 10 become the first 7 and "...".
    // Callers cut before they call xml, so an entity such as "&amp;" is never split.
    if (text.size() > max)
        text = text.substr(0, max > 3 ? max - 3 : 0) + "...";
    return text;
}

// The arrow's full record, its head reading like "#12 at 340 ms: A -> B 803 NAME, 24 bytes".
// on_event keeps it as the row's detail, which finish writes as the arrow's title element and the
// page's script copies into its panel.
std::string record_text(const TimelineEvent &ev) {
    // "#" appended: GCC 12 takes a literal put before a temporary string
    // for an overlapping copy (-Wrestrict at -O3).
    std::string out = "#";
    out += std::to_string(ev.index) + " at " + std::to_string(ev.t_ms) + " ms";
    if (ev.log_us != kNoLogTime)
        out += " (log " + log_time_text(ev.log_us) + ")";
    out += ": " + task_name(ev.from) + " -> " + task_name(ev.to) + " " + std::to_string(ev.id) +
           " " + ev.decoded.name + (ev.reply ? " (a reply)" : "") + ", " +
           std::to_string(ev.data.size()) + " bytes";
    if (!ev.decoded.record.empty())
        out += "\n" + ev.decoded.record + ":";
    for (const Field &f : ev.decoded.fields)
        out += "\n  " + f.name + " = " + field_value_text(f);
    if (!ev.decoded.note.empty())
        out += "\n" + ev.decoded.note;
    return out;
}

// What the arrow carries that matters: its record's key fields (the 803's
// stat, Wi-Fi state and line; a command; a code's text), then the note.
std::string key_fields(const DecodedEvent &decoded) {
    // A stand-alone DecodedEvent with just the key fields and the note, so that shown_fields_text
    // does the wording and the other fields stay in the record.
    DecodedEvent key;
    for (const Field &f : decoded.fields)
        if (f.key)
            key.fields.push_back(f);
    key.note = decoded.note;
    return shown_fields_text(key);
}

// "EVENT_NWMNGR_URC" is "NWMNGR_URC" on an arrow, where room is short.
std::string short_name(const std::string &name) {
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test; "EVENT_" further on in a name is left as it is.
    return name.rfind("EVENT_", 0) == 0 ? name.substr(6) : name;
}

std::string time_range(int64_t first, int64_t last, const char *unit) {
    return first == last ? std::to_string(first) + " " + unit
                         : std::to_string(first) + "-" + std::to_string(last) + " " + unit;
}

// The class names here are the ones finish writes on its elements. A note's text has its log
// priority letter as its class, which is how E, F and W get their colours.
constexpr const char *kStyle = R"(
text { font-family: monospace; font-size: 11px; fill: #222; white-space: pre; }
.head .title { font-size: 14px; font-weight: bold; font-family: sans-serif; }
.head .pass rect { fill: #2e7d32; } .head .fail rect { fill: #c62828; }
.head .badge text { fill: #fff; font-weight: bold; font-family: sans-serif; }
.head .failure { fill: #c62828; }
.head .sum-title { font-weight: bold; }
.head .bound { fill: #8a4b00; }
.lane-head rect { fill: #e8eef7; stroke: #5577aa; }
.lane-head text { font-weight: bold; text-anchor: middle; font-size: 11px; }
.lifeline { stroke: #9aa9c0; stroke-dasharray: 4 3; }
.event line, .event path { stroke: #1d4f91; stroke-width: 1.4; fill: none; }
.event.reply line, .event.reply path { stroke: #2e7d32; stroke-dasharray: 5 2; }
.event.supplicant line { stroke: #8e24aa; }
.event .label { text-anchor: middle; }
.event:hover line, .event:hover path { stroke-width: 3; }
.time { fill: #555; }
.time.ms { fill: #888; font-size: 9px; }
.key { fill: #0b3d2e; }
.note text { fill: #888; font-size: 10px; }
.note text.E, .note text.F { fill: #c62828; }
.note text.W { fill: #b26a00; }
.step rect { fill: #fff8e1; }
.step text { fill: #6d4c00; font-style: italic; }
.runs rect { fill: #eef0f3; stroke: #b0b8c4; }
.runs text { fill: #333; }
)";

// The HTML page's part: hides or shows the notes and steps, lays the rows
// out again without gaps, and shows the record of the arrow pointed at
// (only then, so it never covers a row that is being read).
constexpr const char *kScript = R"(
(function () {
  var rows = Array.prototype.slice.call(document.querySelectorAll('#chart .row'));
  var svg = document.getElementById('chart');
  var top = parseFloat(svg.getAttribute('data-top'));
  var lifelines = document.querySelectorAll('#chart .lifeline');
  function layout() {
    var showLog = document.getElementById('show-log').checked;
    var showSteps = document.getElementById('show-steps').checked;
    var y = top, shown = 0;
    rows.forEach(function (r) {
      var hide = (r.classList.contains('note') && !showLog) ||
                 (r.classList.contains('step') && !showSteps);
      r.style.display = hide ? 'none' : '';
      if (hide) return;
      r.setAttribute('transform', 'translate(0,' + y + ')');
      y += parseFloat(r.getAttribute('data-h'));
      if (r.classList.contains('task')) shown++;
    });
    var h = y + 20;
    svg.setAttribute('height', h);
    svg.setAttribute('viewBox', '0 0 ' + svg.getAttribute('width') + ' ' + h);
    Array.prototype.forEach.call(lifelines, function (l) { l.setAttribute('y2', h); });
    document.body.setAttribute('data-events-shown', shown);
  }
  var panel = document.getElementById('record');
  rows.forEach(function (r) {
    if (!r.classList.contains('event')) return;
    r.addEventListener('mouseenter', function () {
      panel.textContent = r.querySelector('title').textContent;
      panel.style.display = 'block';
    });
    r.addEventListener('mouseleave', function () { panel.style.display = 'none'; });
  });
  document.getElementById('show-log').addEventListener('change', layout);
  document.getElementById('show-steps').addEventListener('change', layout);
  layout();
})();
)";

// Where things stand across the page, once the lanes are known.
struct Layout {
    // A lane without an arrow is left out, so a lane's place on the page is its position in this
    // list and not its kLaneOrder number.
    std::vector<size_t> lanes; // kLaneOrder numbers of the lanes drawn, in order
    double time_column = kTimeColumn;
    double lane_width = kMaxLaneWidth;
    // Left edge of the key fields, 10 px to the right of the last lane, and below it the number of
    // characters that fit from there to the page's edge.
    double beside_x = 0;
    size_t beside_chars = 0;

    // The middle of the lane, where its lifeline runs: with a 72 px time column and 170 px lanes,
    // the second lane drawn is at 72 + 170 * 1.5 = 327. A lane that is not drawn gives the edge of
    // the time column; arrow marks both ends of each arrow as used, so arrow rows do not meet that
    // case.
    double lane_x(size_t lane) const {
        for (size_t i = 0; i < lanes.size(); ++i)
            if (lanes[i] == lane)
                return time_column + lane_width * (static_cast<double>(i) + 0.5);
        return time_column;
    }
    double lanes_right() const {
        return time_column + lane_width * static_cast<double>(lanes.size());
    }
};

// The key fields in the room beside the lanes: two lines, cut after them.
std::vector<std::string> beside_lines(const std::string &key, size_t chars) {
    // Gives no line for an empty key or for room under 8 characters, where a cut text would say
    // nothing.
    std::vector<std::string> lines;
    if (key.empty() || chars < 8)
        return lines;
    if (key.size() <= chars)
        return {key};
    // The first line breaks at the last blank that keeps it full enough.
    size_t at = key.rfind(' ', chars);
    // With 20 characters of room, a blank at 10 to 20 is where the line breaks; if the last one is
    // before 10, the text is broken at 20, inside a word. Either way the first line is at most 20
    // long.
    if (at == std::string::npos || at < chars / 2)
        at = chars;
    lines.push_back(key.substr(0, at));
    size_t rest = key.find_first_not_of(' ', at);
    if (rest != std::string::npos)
        lines.push_back(cut(key.substr(rest), chars));
    return lines;
}

// An arrow's time: the run's, or the log's with the run's below it.
std::string time_texts(int64_t t_ms, int64_t log_us) {
    // The y values are within the event row: a single time stands beside the arrow's line at 20,
    // two times stand above and below it.
    if (log_us == kNoLogTime)
        return "<text class=\"time\" x=\"4\" y=\"23\">" + std::to_string(t_ms) + " ms</text>";
    return "<text class=\"time\" x=\"4\" y=\"13\">" + log_time_text(log_us) +
           "</text><text class=\"time ms\" x=\"4\" y=\"25\">" + std::to_string(t_ms) + " ms</text>";
}

// A note's or step's time before its text: "12 ms  ", or the log's before it.
std::string row_time_text(int64_t t_ms, int64_t log_us) {
    std::string when = std::to_string(t_ms) + " ms  ";
    if (log_us != kNoLogTime)
        when = log_time_text(log_us) + "  " + when;
    return when;
}

} // namespace

// Opens the file just to learn whether it can be written, so that a bad path is reported before
// the run and not after it. This empties a file already there; its content comes from finish, and
// a run that never gets that far leaves an empty one.
int ChartWriter::open(const std::string &path, const std::string &title, std::string *error) {
    path_ = path;
    title_ = title;
    // The length is tested first because size() - 5 would wrap around for a shorter path. Case
    // matters: a name ending in ".HTML" gets the plain SVG.
    html_ = path.size() >= 5 && path.compare(path.size() - 5, 5, ".html") == 0;
    FILE *probe = fopen(path.c_str(), "w");
    if (probe == nullptr) {
        *error = "cannot write the chart " + path + ": " + strerror(errno);
        return -1;
    }
    fclose(probe);
    return 0;
}

// One row with a log time is enough to widen the time column of the whole chart, as finish picks a
// single width.
void ChartWriter::add_row(Row row) {
    if (row.log_us != kNoLogTime)
        has_log_time_ = true;
    // Tested after the push, and with >=, because one log line can add two rows, an exchange and
    // its note, and so step past the limit. Nothing here sets summarising_ back.
    rows_.push_back(std::move(row));
    if (rows_.size() >= kMaxDetailRows)
        summarising_ = true;
}

// Every row with two ends goes through here, which is what keeps lanes_used_ complete for finish.
// The narrowing to uint8_t holds because kLanes is at most 16.
void ChartWriter::arrow(Row row, size_t from, size_t to) {
    row.from = static_cast<uint8_t>(from);
    row.to = static_cast<uint8_t>(to);
    lanes_used_[from] = lanes_used_[to] = true;
    add_row(std::move(row));
}

// Adds one item to the open run. ev is null for a log line or a step, and note then tells which of
// the two it is. A notification with a new status closes the open run and is itself the first
// event of the next: after 40 events at stat=1, one with stat=5 ends that run at 40 and starts
// another at 1. A notification that repeats the status stays in the run.
void ChartWriter::count_in_run(int64_t t_ms, int64_t log_us, const TimelineEvent *ev, bool note) {
    const bool notification = ev != nullptr && is_notification(*ev);
    if (notification && run_.events + run_.notes + run_.steps > 0 && status_ != run_.status)
        close_run();
    // A run with all three counts at zero is not open yet. It takes the status in force now, which
    // on_event has already updated from this event.
    if (run_.events + run_.notes + run_.steps == 0) {
        run_ = Run{};
        run_.status = status_;
        run_.first_ms = t_ms;
        run_.first_log_us = log_us;
    }
    run_.last_ms = t_ms;
    // Items may lack a log time. The first one that has it sets the start, even if earlier items
    // had none, and one without it leaves the last known end alone.
    if (log_us != kNoLogTime) {
        if (run_.first_log_us == kNoLogTime)
            run_.first_log_us = log_us;
        run_.last_log_us = log_us;
    }
    if (ev == nullptr) {
        ++(note ? run_.notes : run_.steps);
        return;
    }
    // The first event's number, not the first item's, since log lines and steps have none. It must
    // be read before events is counted up.
    if (run_.events == 0)
        run_.first_seq = ev->index;
    run_.last_seq = ev->index;
    ++run_.events;
    ++summarised_events_;
    run_.codes += ev->id == EVENT_NWMNGR_URC;
    run_.notifications += notification;
}

// Ends the open run, if there is one: as a row of its own while fewer than kMaxRunRows are drawn,
// after that added into rest_, which finish draws as one last row.
void ChartWriter::close_run() {
    if (run_.events + run_.notes + run_.steps == 0)
        return;
    if (run_rows_ < kMaxRunRows) {
        ++run_rows_;
        Row row;
        row.kind = Row::Kind::runs;
        row.t_ms = run_.first_ms;
        row.log_us = run_.first_log_us;
        row.label = run_text(run_);
        add_row(std::move(row));
    } else {
        // Past the rows a chart may hold, the rest in one.
        if (rest_.runs == 0) {
            // The first run past the limit is copied whole, so rest_ keeps its first number and
            // times. Its status goes, because the runs added later have others.
            rest_ = run_;
            rest_.status.clear();
        } else {
            // Each run after the first was opened by the notification that closed the one before
            // it, so it holds at least one event and its last_seq is a real number.
            rest_.last_seq = run_.last_seq;
            rest_.events += run_.events;
            rest_.codes += run_.codes;
            rest_.notifications += run_.notifications;
            rest_.notes += run_.notes;
            rest_.steps += run_.steps;
            rest_.last_ms = run_.last_ms;
            if (run_.last_log_us != kNoLogTime)
                rest_.last_log_us = run_.last_log_us;
        }
        ++rest_.runs;
    }
    // Leaves no run open, so a further close_run, such as the one in finish, does nothing until
    // another item is counted.
    run_ = Run{};
}

// Two lines, split again by finish: what the run holds, then its times. For example "12 events
// #101-#112 (3 codes to the entity, 2 notifications, 40 log lines, 1 steps); the listener's status
// stat=1 throughout", then "100-900 ms". runs is above zero just for rest_, which changes the
// wording.
std::string ChartWriter::run_text(const Run &run) {
    std::string events = run.events == 0 ? "no events"
                         : run.first_seq == run.last_seq
                             ? "event #" + std::to_string(run.first_seq)
                             : std::to_string(run.events) + " events #" +
                                   std::to_string(run.first_seq) + "-#" +
                                   std::to_string(run.last_seq);
    std::string text = (run.runs > 0 ? std::to_string(run.runs) + " runs more, not drawn: " : "") +
                       events + " (" + std::to_string(run.codes) + " codes to the entity, " +
                       std::to_string(run.notifications) + " notifications, " +
                       std::to_string(run.notes) + " log lines, " + std::to_string(run.steps) +
                       " steps)";
    // The joined runs have no status in common, so none is named for them. For a single run, an
    // empty status means that no notification with a stat had come by its start.
    if (run.runs == 0)
        text += run.status.empty() ? "; no notification before them"
                                   : "; the listener's status " + run.status + " throughout";
    text += "\n" + time_range(run.first_ms, run.last_ms, "ms");
    if (run.first_log_us != kNoLogTime)
        text +=
            ", log " + log_time_text(run.first_log_us) +
            (run.first_log_us == run.last_log_us ? "" : " to " + log_time_text(run.last_log_us));
    return text;
}

// Keeps the listener's status up to date whether or not events are still drawn, so the first
// summarised run starts with the right one.
void ChartWriter::on_event(const TimelineEvent &ev) {
    ++events_;
    // Checked before the event is drawn, so kDetailEvents of them get an arrow and the next one
    // turns summarising on. Log lines and steps that come between those two are still drawn.
    if (drawn_events_ >= kDetailEvents)
        summarising_ = true;
    // Has to come before count_in_run, which compares status_ with the open run's to see a change.
    // A notification without a "stat" field leaves the status as it was.
    if (is_notification(ev))
        if (const Field *stat = find_field(ev.decoded, "stat"))
            status_ = "stat=" + std::to_string(stat->number);
    if (!drawing()) {
        count_in_run(ev.t_ms, ev.log_us, &ev, false);
        return;
    }
    ++drawn_events_;
    Row row;
    row.kind = Row::Kind::event;
    row.reply = ev.reply;
    row.seq = ev.index;
    row.t_ms = ev.t_ms;
    row.log_us = ev.log_us;
    // "#" appended: GCC 12 takes a literal put before a temporary string
    // for an overlapping copy (-Wrestrict at -O2).
    row.label = "#";
    row.label +=
        std::to_string(ev.index) + " " + std::to_string(ev.id) + " " + short_name(ev.decoded.name);
    const size_t from = lane_of(ev.from), to = lane_of(ev.to);
    // Several tasks can share the last lane, so its arrows name both ends in the label.
    if (from == kLanes - 1 || to == kLanes - 1)
        row.label += " (" + task_name(ev.from) + " -> " + task_name(ev.to) + ")";
    // Kept whole, unlike the detail: the room beside the lanes is known in finish, where
    // beside_lines cuts it.
    row.key = key_fields(ev.decoded);
    row.detail = cut(record_text(ev), kDetailChars);
    arrow(std::move(row), from, to);
}

// A drawn log line always becomes a note; one whose text shows the exchange with the supplicant
// also gets an arrow, in the row just before its note. Once summarising has begun it is counted as
// a single log line and its text is not searched.
void ChartWriter::on_log(const TimelineLog &l) {
    if (!drawing()) {
        count_in_run(l.t_ms, l.log_us, nullptr, true);
        return;
    }
    // The probe's exchange with the supplicant is no event; its own log
    // lines say when it reached the socket and what came back.
    static constexpr std::string_view kConnected = "wpa socket connected to ";
    static constexpr std::string_view kResponse = "response=";
    const size_t cell = lane_of(TASK_ID_NWMNGR_CELL_INFO), wpa = lane_of(kSupplicantLane);
    Row exchange;
    // A kind of its own, drawn like an event's arrow but with no event number and not counted in
    // events_ or drawn_events_.
    exchange.kind = Row::Kind::supplicant;
    exchange.t_ms = l.t_ms;
    exchange.log_us = l.log_us;
    if (size_t at = l.msg.find(kConnected); at != std::string::npos) {
        std::string path = l.msg.substr(at + kConnected.size());
        // The path ends before the first '('. If there is none, find gives npos and the rest of
        // the message is taken.
        path = path.substr(0, path.find('('));
        exchange.label = "connect, BSS";
        exchange.detail = "the probe reached the supplicant at " + path;
        exchange.key = path;
        arrow(std::move(exchange), cell, wpa);
    } else if (size_t at = l.msg.find(kResponse); at != std::string::npos) {
        std::string reply = l.msg.substr(at + kResponse.size());
        // Cut at the last '(' and not the first, so that brackets within the answer survive: "OK
        // (a) (12)" leaves "OK (a) ".
        reply = reply.substr(0, reply.rfind('('));
        exchange.label = "BSS answer";
        exchange.reply = true;
        exchange.detail = cut("the supplicant answered: " + reply, kDetailChars);
        exchange.key = reply;
        arrow(std::move(exchange), wpa, cell);
    }
    // Line ends at the message's end are dropped, as xml would show them as \x0a in the note.
    std::string msg = l.msg;
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r'))
        msg.pop_back();
    Row note;
    note.kind = Row::Kind::note;
    note.prio = l.prio;
    note.t_ms = l.t_ms;
    note.log_us = l.log_us;
    note.label = cut(std::string(1, l.prio) + " " + l.tag + ": " + msg, kNoteChars);
    add_row(std::move(note));
}

void ChartWriter::on_step(const std::string &where, const std::string &text, int64_t t_ms,
                          int64_t log_us) {
    // Neither an event nor a note, so count_in_run adds it to the steps.
    if (!drawing()) {
        count_in_run(t_ms, log_us, nullptr, false);
        return;
    }
    Row step;
    step.kind = Row::Kind::step;
    step.t_ms = t_ms;
    step.log_us = log_us;
    step.label = cut(where + ": " + text, kNoteChars);
    add_row(std::move(step));
}

// An empty line announces a new section by its title; the lines that follow belong to it until the
// next empty one. A section of five lines is kept as its title and three lines, and the other two
// are counted for the note that finish adds.
void ChartWriter::on_summary(const std::string &title, const std::string &line,
                             const nlohmann::json &) {
    if (line.empty())
        section_lines_ = 0;
    if (summary_.size() >= kSummaryKept ||
        (!line.empty() && section_lines_++ >= kSummaryLinesPerSection)) {
        ++summary_left_out_;
        return;
    }
    // A title is marked by a leading \x01 byte, which finish tests for and strips.
    summary_.push_back(line.empty() ? "\x01" + title : line);
}

// For example "run.html (900 events: 500 drawn, 400 summarised in 7 runs of the same status)". The
// runs are counted as they close, so before finish the one still open is missing from that number.
std::string ChartWriter::describe() const {
    std::string out = path_ + " (" + std::to_string(events_) + " events";
    if (summarised_events_ > 0)
        out += ": " + std::to_string(drawn_events_) + " drawn, " +
               std::to_string(summarised_events_) + " summarised in " +
               std::to_string(run_rows_ + rest_.runs) + " runs of the same status";
    return out + ")";
}

// Lays out and writes the whole chart. To be called once, after the last event: rest_ is not
// cleared, so a second call would draw its row again.
int ChartWriter::finish(const ChartOutcome &outcome, std::string *error) {
    // The last run has no later notification to close it, and closing it can still add to rest_,
    // so this comes before rest_ is looked at.
    close_run();
    if (rest_.runs > 0) {
        Row row;
        row.kind = Row::Kind::runs;
        row.t_ms = rest_.first_ms;
        row.log_us = rest_.first_log_us;
        row.label = run_text(rest_);
        rows_.push_back(std::move(row));
    }

    Layout layout;
    for (size_t i = 0; i < kLanes; ++i)
        if (lanes_used_[i])
            layout.lanes.push_back(i);
    layout.time_column = has_log_time_ ? kTimeColumnWithLog : kTimeColumn;
    // At least 1, so that a chart without arrows does not divide by zero.
    const double lane_count = static_cast<double>(std::max<size_t>(layout.lanes.size(), 1));
    // The lanes share what the time column and the key fields leave. Five lanes without log times
    // would get (1380 - 72 - 400) / 5 = 181.6 px each and are held at 170.
    layout.lane_width = std::clamp((kPageWidth - layout.time_column - kBesideMin) / lane_count,
                                   kMinLaneWidth, kMaxLaneWidth);
    layout.beside_x = layout.lanes_right() + 10;
    // For those five lanes beside_x is 72 + 850 + 10 = 932, which leaves (1380 - 932 - 6) / 6.7,
    // so 65 characters. The lane widths keep this above zero, as the cast to size_t needs.
    layout.beside_chars = static_cast<size_t>((kPageWidth - layout.beside_x - 6) / kCharWidth);
    const size_t page_chars = static_cast<size_t>((kPageWidth - 10) / kCharWidth);

    // The top: title, outcome, failures, summary, the bound if it was met.
    std::string head =
        "<g class=\"head\"><text class=\"title\" x=\"6\" y=\"20\">" + xml(title_) + "</text>\n";
    double y = 30;
    const bool passed = outcome.exit_code == 0;
    const std::string verdict =
        passed ? "PASS" : "FAIL (exit status " + std::to_string(outcome.exit_code) + ")";
    // The badge is sized at 8 px a character for its bold text: "PASS" gets a box of 4 * 8 + 16 =
    // 48 px from x 6, and the event count starts clear of it at 64.
    head += "<g class=\"badge " + std::string(passed ? "pass" : "fail") + "\"><rect x=\"6\" y=\"" +
            num(y) + "\" width=\"" + num(static_cast<double>(verdict.size()) * 8 + 16) +
            "\" height=\"18\" rx=\"3\"/><text x=\"14\" y=\"" + num(y + 13) + "\">" + xml(verdict) +
            "</text></g><text x=\"" + num(static_cast<double>(verdict.size()) * 8 + 32) +
            "\" y=\"" + num(y + 13) + "\">" + std::to_string(events_) + " events" +
            (has_log_time_ ? "; time: the log's own, the run's in ms below it" : "") + "</text>\n";
    y += 22;
    // Moves y down a line and then writes, so the order of the calls is the order on the page, and
    // y ends below the last line for the lanes to start from.
    auto head_line = [&](const std::string &css, const std::string &text) {
        y += kHeaderLine;
        head += "<text class=\"" + css + "\" x=\"6\" y=\"" + num(y - 3) + "\">" +
                xml(cut(text, page_chars)) + "</text>\n";
    };
    for (const std::string &f : outcome.failures)
        head_line("failure", f);
    for (const std::string &s : summary_) {
        if (!s.empty() && s[0] == '\x01')
            head_line("sum-title", s.substr(1));
        else
            head_line("sum", "  " + s);
    }
    if (summary_left_out_ > 0)
        head_line("sum", "(" + std::to_string(summary_left_out_) +
                             " more lines of the summary in the run's output)");
    if (summarised_events_ > 0)
        head_line("bound",
                  "Only the first " + std::to_string(drawn_events_) +
                      " events are drawn one by one; the " + std::to_string(summarised_events_) +
                      " after them are summarised, a row for each run of the same "
                      "listener status" +
                      (rest_.runs > 0
                           ? ", past " + std::to_string(kMaxRunRows) + " runs the rest in one row"
                           : ""));
    head += "</g>\n";
    y += 8;
    // The lane heads start here and the first row kLaneHead lower. top also goes out as data-top,
    // from which the page's script lays the rows out again.
    const double lanes_top = y;
    const double top = lanes_top + kLaneHead;

    // The rows, in the order they came.
    std::string body;
    // Each row is placed by its transform, and row_y then grows by the same height that is written
    // as data-h. The script adds up data-h when notes or steps are hidden, so if the two differed,
    // rows would shift as soon as the page loads.
    double row_y = top;
    const double line_y = 20;
    for (const Row &r : rows_) {
        switch (r.kind) {
        case Row::Kind::event:
        case Row::Kind::supplicant: {
            // The script counts rows of class "task" as events shown, so the supplicant's arrows
            // are kept out of that class.
            const std::string css = r.kind == Row::Kind::event
                                        ? (r.reply ? " task reply" : " task")
                                        : (r.reply ? " supplicant reply" : " supplicant");
            const double x1 = layout.lane_x(r.from), x2 = layout.lane_x(r.to);
            std::string g = "<g class=\"row event" + css + "\"";
            if (r.kind == Row::Kind::event)
                g += " data-seq=\"" + std::to_string(r.seq) + "\"";
            g += " data-h=\"" + num(kEventRow) + "\" transform=\"translate(0," + num(row_y) +
                 ")\"><title>" + xml(r.detail) + "</title>";
            g += time_texts(r.t_ms, r.log_us);
            // The label over the arrow's middle, kept inside the lanes.
            const double label_w = static_cast<double>(r.label.size()) * kCharWidth;
            double label_x;
            // A task's event to itself is a small loop: 28 px right, 12 down and 26 back, which
            // ends 2 px short of the lifeline.
            if (r.from == r.to) {
                g += "<path d=\"M" + num(x1) + " " + num(line_y - 6) +
                     " h28 v12 h-26\" marker-end=\"url(#head)\"/>";
                label_x = x1 + 14;
            } else {
                // The line also stops 2 px before the lifeline it points at, on the side it comes
                // from.
                g += "<line x1=\"" + num(x1) + "\" y1=\"" + num(line_y) + "\" x2=\"" +
                     num(x2 + (x2 > x1 ? -2 : 2)) + "\" y2=\"" + num(line_y) +
                     "\" marker-end=\"url(#head)\"/>";
                label_x = (x1 + x2) / 2;
            }
            // The label is centred on its x, so half its width must fit on each side. For 30
            // characters (201 px) between a 72 px time column and beside_x 932, the middle may lie
            // from 174.5 to 827.5.
            const double lo = layout.time_column + label_w / 2 + 2;
            const double hi = layout.beside_x - label_w / 2 - 4;
            // A label wider than the lanes makes lo exceed hi, for which std::clamp is undefined;
            // it then starts at the time column and runs on to the right.
            label_x = lo > hi ? lo : std::clamp(label_x, lo, hi);
            g += "<text class=\"label\" x=\"" + num(label_x) + "\" y=\"" + num(line_y - 5) + "\">" +
                 xml(r.label) + "</text>";
            const std::vector<std::string> key = beside_lines(r.key, layout.beside_chars);
            for (size_t i = 0; i < key.size(); ++i)
                g += "<text class=\"key\" x=\"" + num(layout.beside_x) + "\" y=\"" +
                     num(i == 0 ? 13 : 26) + "\">" + xml(key[i]) + "</text>";
            body += g + "</g>\n";
            row_y += kEventRow;
            break;
        }
        case Row::Kind::note: {
            const double x = layout.time_column + 6;
            const std::string text = row_time_text(r.t_ms, r.log_us) + r.label;
            // Notes are set in the smaller type, so more characters fit. A longer text is cut, and
            // the whole of it goes into a title element, which browsers show as a tooltip.
            const size_t room = static_cast<size_t>((kPageWidth - x - 4) / kNoteCharWidth);
            body += "<g class=\"row note\" data-h=\"" + num(kNoteRow) +
                    "\" transform=\"translate(0," + num(row_y) + ")\">" +
                    (text.size() > room ? "<title>" + xml(text) + "</title>" : "") +
                    "<text class=\"" + std::string(1, r.prio) + "\" x=\"" + num(x) +
                    "\" y=\"11\">" + xml(cut(text, room)) + "</text></g>\n";
            row_y += kNoteRow;
            break;
        }
        case Row::Kind::step: {
            const std::string text = row_time_text(r.t_ms, r.log_us) + r.label;
            body += "<g class=\"row step\" data-h=\"" + num(kStepRow) +
                    "\" transform=\"translate(0," + num(row_y) + ")\">" +
                    (text.size() > page_chars ? "<title>" + xml(text) + "</title>" : "") +
                    "<rect x=\"0\" y=\"2\" width=\"" + num(kPageWidth) +
                    "\" height=\"16\"/><text x=\"4\" y=\"14\">" + xml(cut(text, page_chars)) +
                    "</text></g>\n";
            row_y += kStepRow;
            break;
        }
        case Row::Kind::runs: {
            // run_text's line break divides the label, and each part gets a text element of its
            // own. Without a break the second one is empty.
            const size_t nl = r.label.find('\n');
            body += "<g class=\"row runs\" data-h=\"" + num(kRunRow) +
                    "\" transform=\"translate(0," + num(row_y) + ")\"><rect x=\"" +
                    num(layout.time_column) + "\" y=\"2\" width=\"" +
                    num(kPageWidth - layout.time_column - 2) + "\" height=\"28\"/><text x=\"" +
                    num(layout.time_column + 6) + "\" y=\"13\">" +
                    xml(cut(r.label.substr(0, nl), page_chars - 12)) + "</text><text x=\"" +
                    num(layout.time_column + 6) + "\" y=\"26\">" +
                    xml(nl == std::string::npos ? "" : r.label.substr(nl + 1)) + "</text></g>\n";
            row_y += kRunRow;
            break;
        }
        }
    }
    // The same 20 px margin below the last row that the script adds, so the page keeps its height
    // when the layout is first redone.
    const double height = row_y + 20;

    std::string out;
    // The HTML page holds the SVG inline, so it goes without the XML declaration that the
    // stand-alone file starts with. The ids show-log, show-steps and record are the ones kScript
    // looks up.
    if (html_) {
        out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + xml(title_) +
              " - nwmngr-host chart</title><style>body{font-family:sans-serif;margin:0}"
              "#bar{position:sticky;top:0;background:#fff;padding:6px;border-bottom:1px solid "
              "#ccc;z-index:1}#bar .pass{color:#2e7d32}#bar .fail{color:#c62828}"
              "#record{display:none;position:fixed;right:8px;bottom:8px;width:460px;"
              "white-space:pre-wrap;font:11px monospace;background:#fafafa;border:1px solid "
              "#ccc;padding:6px;max-height:40vh;overflow:auto}</style></head><body>\n"
              "<div id=\"bar\"><b>" +
              xml(title_) + "</b> &#8212; <b class=\"" + (passed ? "pass" : "fail") + "\">" +
              xml(verdict) + "</b> &#8212; " + std::to_string(events_) +
              " events &#8212; <label><input type=\"checkbox\" id=\"show-log\" checked> log "
              "lines</label> <label><input type=\"checkbox\" id=\"show-steps\" checked> "
              "steps</label></div>\n<pre id=\"record\"></pre>\n";
    } else {
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    // Both formats carry the id and data-top, though just the HTML page has the script that reads
    // them.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"chart\" width=\"" + num(kPageWidth) +
           "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(kPageWidth) + " " +
           num(height) + "\" data-top=\"" + num(top) + "\">\n<title>" + xml(title_) +
           "</title>\n<style>" + kStyle +
           "</style>\n<defs><marker id=\"head\" markerWidth=\"8\" markerHeight=\"8\" "
           "refX=\"7\" refY=\"4\" orient=\"auto\"><path d=\"M0,0 L8,4 L0,8 z\" "
           "fill=\"#1d4f91\"/></marker></defs>\n";
    out += head;
    // Lane heads and lifelines are written before the rows because SVG paints in document order:
    // the arrows and labels then lie over the dashed lines.
    for (size_t lane : layout.lanes) {
        const double x = layout.lane_x(lane);
        const std::string name = lane_name(kLaneOrder[lane]);
        // A name wider than its lane is drawn narrower, not cut.
        const double room = layout.lane_width - 16;
        // A 170 px lane has room for 154 px, so a name of 23 characters, reckoned at 154.1 px, is
        // the shortest to be squeezed.
        const bool squeeze = static_cast<double>(name.size()) * kCharWidth > room;
        out +=
            "<g class=\"lane-head\"><rect x=\"" + num(x - layout.lane_width / 2 + 4) + "\" y=\"" +
            num(lanes_top) + "\" width=\"" + num(layout.lane_width - 8) +
            "\" height=\"24\" rx=\"4\"/><text x=\"" + num(x) + "\" y=\"" + num(lanes_top + 16) +
            "\"" +
            (squeeze ? " textLength=\"" + num(room) + "\" lengthAdjust=\"spacingAndGlyphs\"" : "") +
            ">" + xml(name) + "</text></g>\n";
        out += "<line class=\"lifeline\" x1=\"" + num(x) + "\" y1=\"" + num(lanes_top + 24) +
               "\" x2=\"" + num(x) + "\" y2=\"" + num(height) + "\"/>\n";
    }
    out += body;
    out += "</svg>\n";
    if (html_)
        out += std::string("<script>") + kScript + "</script>\n</body></html>\n";

    // The text is complete in memory by now, so what can still fail is the writing itself. Opening
    // with "w" again replaces the empty file that open left.
    FILE *file = fopen(path_.c_str(), "w");
    if (file == nullptr) {
        *error = "cannot write the chart " + path_ + ": " + strerror(errno);
        return -1;
    }
    // The first failure is the one reported. Buffered bytes may fail to reach the disk as late as
    // fflush or fclose, so both are checked, and fclose runs even after an error so the file is
    // not left open. EIO stands in when errno was not set.
    int err = fwrite(out.data(), 1, out.size(), file) == out.size() ? 0 : (errno ? errno : EIO);
    if (fflush(file) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    if (fclose(file) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    if (err != 0) {
        *error = "cannot write the chart " + path_ + ": " + strerror(err);
        return -1;
    }
    return 0;
}

} // namespace nwhost
