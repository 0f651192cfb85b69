/*
 * Turns the timeline's callbacks into a sequence chart, either a bare SVG or an HTML page around
 * the same SVG. open() picks the form and makes a temporary file; on_event(), on_log() and
 * on_step() format rows as SVG groups, append them there through write(), and move y_ down by each
 * row's height. finish() writes the head, lanes and lifelines, whose length comes from the final
 * y_, then copies the rows after them and closes the document. A failed row write is only noted in
 * error_ during the run; finish() reports it.
 */
#include "tools/chart.h"

#include <errno.h>
#include <string.h>

#include "base/nwmngr_ids.h"

namespace nwhost {

namespace {

// The supplicant is no framework task; its lane stands for its socket.
constexpr int32_t kSupplicantLane = -1;
// Every task the tool does not know shares the last lane.
constexpr int32_t kOtherLane = -2;
// Lanes from left to right; the index here is the lane number lane_of() returns. kOtherLane must
// stay last, because lane_of() falls back to the last index and on_event() tests for that index.
constexpr int32_t kLaneOrder[] = {kHostTaskId,    TASK_ID_NWMNGR,          TASK_ID_NWMNGR_CELL_INFO,
                                  TASK_ID_MDMNGR, TASK_ID_PS_REG_LISTENER, TASK_ID_EPDGA,
                                  TASK_ID_RU,     kSupplicantLane,         kOtherLane};
constexpr size_t kLanes = sizeof(kLaneOrder) / sizeof(kLaneOrder[0]);

// Sizes are in SVG user units. With nine lanes the last one ends at 70 + 9 * 150 = 1420, the text
// beside the arrows starts at 1430, and the picture is 1420 + 640 = 2060 wide.
constexpr double kTimeColumn = 70;
constexpr double kLaneWidth = 150;
constexpr double kHeader = 46;
// The row heights go into y_ and also into each row's data-h, from which the page's script lays
// the rows out again.
constexpr double kEventRow = 28;
constexpr double kNoteRow = 15;
constexpr double kStepRow = 20;
constexpr double kBesideWidth = 640;
constexpr size_t kBesideChars = 110;

// Text for XML: the five specials as entities, control bytes and bytes
// outside ASCII as \xNN, so any record or modem noise makes a valid file.
std::string xml(std::string_view text) {
    std::string out;
    // Taken as unsigned, so byte 0xc3 prints as \xc3; a negative char would widen to ffffffc3 and
    // be cut short by the buffer.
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

// The two lanes that are no task are named here, so task_name() is asked only about the other
// entries of kLaneOrder.
std::string lane_name(int32_t lane) {
    if (lane == kSupplicantLane)
        return "SUPPLICANT";
    if (lane == kOtherLane)
        return "other tasks";
    return task_name(lane);
}

std::string num(double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The text behind an arrow: it becomes the row's title element, which the page's script copies
// into its record panel.
std::string record_text(const TimelineEvent &ev) {
    // "#" appended: GCC 12 takes a literal put before a temporary string
    // for an overlapping copy (-Wrestrict at -O3).
    std::string out = "#";
    out += std::to_string(ev.index) + " at " + std::to_string(ev.t_ms) +
           " ms: " + task_name(ev.from) + " -> " + task_name(ev.to) + " " + std::to_string(ev.id) +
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

constexpr const char *kStyle = R"(
text { font-family: monospace; font-size: 11px; fill: #222; }
.lane-head rect { fill: #e8eef7; stroke: #5577aa; }
.lane-head text { font-weight: bold; text-anchor: middle; font-size: 12px; }
.lifeline { stroke: #9aa9c0; stroke-dasharray: 4 3; }
.event line, .event path { stroke: #1d4f91; stroke-width: 1.4; fill: none; }
.event.reply line, .event.reply path { stroke: #2e7d32; stroke-dasharray: 5 2; }
.event.supplicant line { stroke: #8e24aa; }
.event .label { text-anchor: middle; }
.event:hover line, .event:hover path { stroke-width: 3; }
.time { fill: #777; }
.beside { fill: #555; }
.note text { fill: #888; font-size: 10px; }
.note text.E, .note text.F { fill: #c62828; }
.note text.W { fill: #b26a00; }
.step rect { fill: #fff8e1; }
.step text { fill: #6d4c00; font-style: italic; }
)";

// The HTML page's part: hides or shows the notes and steps, lays the rows
// out again without gaps, and shows the record of the arrow pointed at.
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
    });
  });
  document.getElementById('show-log').addEventListener('change', layout);
  document.getElementById('show-steps').addEventListener('change', layout);
  layout();
})();
)";

} // namespace

// body_ is still open here when finish() was not called or could not open its output. Closing it
// also removes it, as tmpfile() promises.
ChartWriter::~ChartWriter() {
    if (body_ != nullptr)
        fclose(body_);
}

int ChartWriter::open(const std::string &path, const std::string &title, std::string *error) {
    path_ = path;
    title_ = title;
    // The length is tested first because size() - 5 would wrap round for a shorter name. The match
    // minds case, and any other ending gives the plain SVG.
    html_ = path.size() >= 5 && path.compare(path.size() - 5, 5, ".html") == 0;
    // Made now, so a chart that cannot be written stops the run before it starts.
    FILE *probe = fopen(path.c_str(), "w");
    if (probe == nullptr) {
        *error = "cannot write the chart " + path + ": " + strerror(errno);
        return -1;
    }
    // Opening with "w" has already emptied an older chart of this name; finish() opens the path
    // again to fill it.
    fclose(probe);
    body_ = tmpfile();
    if (body_ == nullptr) {
        *error = std::string("no temporary file for the chart: ") + strerror(errno);
        return -1;
    }
    // The first row starts at 46 + 8 = 54. finish() writes the same sum as data-top, and the two
    // must agree, or the script would shift the rows when the page loads.
    y_ = kHeader + 8;
    return 0;
}

// The callbacks have no way to return an error, so the first failure is kept for finish(), with
// EIO when errno is 0. Text that comes while body_ is null is dropped.
void ChartWriter::write(const std::string &text) {
    if (body_ != nullptr && fwrite(text.data(), 1, text.size(), body_) != text.size() &&
        error_ == 0)
        error_ = errno != 0 ? errno : EIO;
}

// kSupplicantLane is looked up like a task id and gives 7; an id that is not in the table gives 8.
size_t ChartWriter::lane_of(int32_t task) {
    for (size_t i = 0; i < kLanes; ++i)
        if (kLaneOrder[i] == task)
            return i;
    return kLanes - 1;
}

// The x of the lane's centre, where its lifeline runs: 145 for lane 0, 295 for lane 1.
double ChartWriter::lane_x(size_t lane) {
    return kTimeColumn + kLaneWidth * (static_cast<double>(lane) + 0.5);
}

// css is glued to "event", so it must start with a space; css and attrs go in unescaped, while
// label, detail and beside pass through xml(). Everything is drawn relative to the row's own top,
// so the script can move a row by changing its transform alone.
void ChartWriter::arrow_row(const std::string &css, const std::string &attrs, int64_t t_ms,
                            size_t from, size_t to, const std::string &label,
                            const std::string &detail, std::string beside) {
    const double x1 = lane_x(from), x2 = lane_x(to), line_y = 19;
    std::string g = "<g class=\"row event" + css + "\"" + attrs + " data-h=\"" + num(kEventRow) +
                    "\" transform=\"translate(0," + num(y_) + ")\"><title>" + xml(detail) +
                    "</title>";
    g += "<text class=\"time\" x=\"4\" y=\"" + num(line_y + 3) + "\">" + std::to_string(t_ms) +
         " ms</text>";
    // Within one lane, as between two tasks that share the last one, a straight line would have no
    // length. A hook is drawn instead: 28 right, 12 down, 26 back, from y 13 to 25 inside the
    // row's 28.
    if (from == to) {
        g += "<path d=\"M" + num(x1) + " " + num(line_y - 6) +
             " h28 v12 h-26\" marker-end=\"url(#head)\"/>";
        g += "<text class=\"label\" x=\"" + num(x1 + 14) + "\" y=\"" + num(line_y - 9) + "\">" +
             xml(label) + "</text>";
    } else {
        // The line stops 2 units short of the target's lifeline, on the side it comes from: lane 0
        // to 1 runs from 145 to 293, lane 1 to 0 from 295 to 147.
        g += "<line x1=\"" + num(x1) + "\" y1=\"" + num(line_y) + "\" x2=\"" +
             num(x2 + (x2 > x1 ? -2 : 2)) + "\" y2=\"" + num(line_y) +
             "\" marker-end=\"url(#head)\"/>";
        g += "<text class=\"label\" x=\"" + num((x1 + x2) / 2) + "\" y=\"" + num(line_y - 5) +
             "\">" + xml(label) + "</text>";
    }
    if (!beside.empty()) {
        // Cut before xml() runs, so the cut cannot fall inside an entity such as &amp;.
        if (beside.size() > kBesideChars)
            beside = beside.substr(0, kBesideChars) + "...";
        g += "<text class=\"beside\" x=\"" + num(kTimeColumn + kLaneWidth * kLanes + 10) +
             "\" y=\"" + num(line_y + 3) + "\">" + xml(beside) + "</text>";
    }
    g += "</g>\n";
    write(g);
    y_ += kEventRow;
}

void ChartWriter::on_event(const TimelineEvent &ev) {
    // Only timeline events count; the supplicant arrows that on_log() draws do not. The HTML
    // page's bar shows the number.
    ++events_;
    // "#" appended: GCC 12 takes a literal put before a temporary string
    // for an overlapping copy (-Wrestrict at -O2).
    std::string label = "#";
    label += std::to_string(ev.index) + " " + std::to_string(ev.id) + " " + ev.decoded.name;
    // The head of the shared last lane does not tell which task is meant, so the label then names
    // both ends.
    if (lane_of(ev.from) == kLanes - 1 || lane_of(ev.to) == kLanes - 1)
        label += " (" + task_name(ev.from) + " -> " + task_name(ev.to) + ")";
    // The class "task" is what the script counts for data-events-shown; supplicant rows do not
    // carry it.
    arrow_row(ev.reply ? " task reply" : " task", " data-seq=\"" + std::to_string(ev.index) + "\"",
              ev.t_ms, lane_of(ev.from), lane_of(ev.to), label, record_text(ev),
              shown_fields_text(ev.decoded));
}

void ChartWriter::on_log(const TimelineLog &l) {
    // The probe's exchange with the supplicant is no event; its own log
    // lines say when it reached the socket and what came back.
    static constexpr std::string_view kConnected = "wpa socket connected to ";
    static constexpr std::string_view kResponse = "response=";
    const size_t cell = lane_of(TASK_ID_NWMNGR_CELL_INFO), wpa = lane_of(kSupplicantLane);
    // A line that matches gives two rows: the arrow first, then the note for the line itself, as
    // for any other line.
    if (size_t at = l.msg.find(kConnected); at != std::string::npos) {
        std::string path = l.msg.substr(at + kConnected.size());
        path = path.substr(0, path.find('('));
        arrow_row(" supplicant", "", l.t_ms, cell, wpa, "connect, BSS",
                  "the probe reached the supplicant at " + path, path);
    } else if (size_t at = l.msg.find(kResponse); at != std::string::npos) {
        std::string reply = l.msg.substr(at + kResponse.size());
        // Cut at the last '(' because the reply may hold brackets of its own: "a(b)c(12)" gives
        // "a(b)c". Without a '(' rfind() gives npos and the whole text stays.
        reply = reply.substr(0, reply.rfind('('));
        arrow_row(" supplicant reply", "", l.t_ms, wpa, cell, "BSS answer",
                  "the supplicant answered: " + reply, reply);
    }
    std::string msg = l.msg;
    // xml() would show a line end left here as \x0a.
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r'))
        msg.pop_back();
    // The priority letter doubles as the text's class, by which kStyle colours W, E and F.
    write("<g class=\"row note\" data-h=\"" + num(kNoteRow) + "\" transform=\"translate(0," +
          num(y_) + ")\"><text class=\"" + std::string(1, l.prio) + "\" x=\"" +
          num(kTimeColumn + 6) + "\" y=\"11\">" + std::to_string(l.t_ms) + " ms  " +
          std::string(1, l.prio) + " " + xml(l.tag) + ": " + xml(msg) + "</text></g>\n");
    y_ += kNoteRow;
}

void ChartWriter::on_step(const std::string &where, const std::string &text, int64_t t_ms) {
    // The same sum as the width in finish(), so the band behind a step spans the whole picture.
    const double width = kTimeColumn + kLaneWidth * kLanes + kBesideWidth;
    write("<g class=\"row step\" data-h=\"" + num(kStepRow) + "\" transform=\"translate(0," +
          num(y_) + ")\"><rect x=\"0\" y=\"2\" width=\"" + num(width) +
          "\" height=\"16\"/><text x=\"4\" y=\"14\">" + std::to_string(t_ms) + " ms  " +
          xml(where) + ": " + xml(text) + "</text></g>\n");
    y_ += kStepRow;
}

int ChartWriter::finish(std::string *error) {
    // body_ is null again after a finish() that wrote the chart, so a second call ends here and
    // leaves the file alone.
    if (body_ == nullptr) {
        *error = "the chart was not opened";
        return -1;
    }
    const double width = kTimeColumn + kLaneWidth * kLanes + kBesideWidth;
    // The script adds the same 20 below the last row when it sets the height anew.
    const double height = y_ + 20;
    FILE *out = fopen(path_.c_str(), "w");
    if (out == nullptr) {
        *error = "cannot write the chart " + path_ + ": " + strerror(errno);
        return -1;
    }
    std::string head;
    if (html_) {
        head = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + xml(title_) +
               " - nwmngr-host chart</title><style>body{font-family:sans-serif;margin:0}"
               "#bar{position:sticky;top:0;background:#fff;padding:6px;border-bottom:1px solid "
               "#ccc;z-index:1}#record{position:fixed;right:8px;bottom:8px;width:460px;"
               "white-space:pre-wrap;font:11px monospace;background:#fafafa;border:1px solid "
               "#ccc;padding:6px;max-height:40vh;overflow:auto}</style></head><body>\n"
               "<div id=\"bar\"><b>" +
               xml(title_) + "</b> &#8212; " + std::to_string(events_) +
               " events &#8212; <label><input type=\"checkbox\" id=\"show-log\" checked> log "
               "lines</label> <label><input type=\"checkbox\" id=\"show-steps\" checked> "
               "steps</label></div>\n<pre id=\"record\">Point at an arrow to see its "
               "record.</pre>\n";
    } else {
        head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    head += "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"chart\" width=\"" + num(width) +
            "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
            "\" data-top=\"" + num(kHeader + 8) + "\">\n<title>" + xml(title_) +
            "</title>\n<style>" + kStyle +
            "</style>\n<defs><marker id=\"head\" markerWidth=\"8\" markerHeight=\"8\" "
            "refX=\"7\" refY=\"4\" orient=\"auto\"><path d=\"M0,0 L8,4 L0,8 z\" "
            "fill=\"#1d4f91\"/></marker></defs>\n";
    // The lanes go out before the rows because SVG paints in document order, which puts the arrows
    // over the lifelines. A lifeline starts at 32, the lower edge of its head box (6 + 26).
    for (size_t i = 0; i < kLanes; ++i) {
        double x = lane_x(i);
        head += "<g class=\"lane-head\"><rect x=\"" + num(x - kLaneWidth / 2 + 6) +
                "\" y=\"6\" width=\"" + num(kLaneWidth - 12) +
                "\" height=\"26\" rx=\"4\"/><text x=\"" + num(x) + "\" y=\"23\">" +
                xml(lane_name(kLaneOrder[i])) + "</text></g>\n";
        head += "<line class=\"lifeline\" x1=\"" + num(x) + "\" y1=\"32\" x2=\"" + num(x) +
                "\" y2=\"" + num(height) + "\"/>\n";
    }
    fwrite(head.data(), 1, head.size(), out);
    // A stream needs repositioning between writing and reading. rewind() also clears its error
    // flag, so a failed fwrite() of a row is known only from error_, and ferror(body_) below tells
    // of the reading.
    rewind(body_);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, body_)) > 0)
        fwrite(buf, 1, n, out);
    std::string tail = "</svg>\n";
    // The script stands after the SVG because it looks up the rows as soon as it runs.
    if (html_)
        tail += std::string("<script>") + kScript + "</script>\n</body></html>\n";
    fwrite(tail.data(), 1, tail.size(), out);
    int err = ferror(body_) ? EIO : error_;
    // The fwrite() results above need no check of their own: the stream's error flag stays set
    // until it is read here. An earlier error keeps its place in err.
    if (fflush(out) != 0 || ferror(out))
        err = err != 0 ? err : (errno != 0 ? errno : EIO);
    if (fclose(out) != 0 && err == 0)
        err = errno;
    fclose(body_);
    body_ = nullptr;
    if (err != 0) {
        *error = "cannot write the chart " + path_ + ": " + strerror(err);
        return -1;
    }
    return 0;
}

} // namespace nwhost
