// The demo's chart in headless Chromium (Debian's chromium, found on PATH
// or named by NWMNGR_CHROMIUM): it loads without a console message and
// shows an arrow for every event of the run, its checkboxes hide the log
// lines and the steps and lay the rows out again without gaps, and the SVG
// form is a picture of the same events.  A replay's chart at 1,400 x 1,000
// shows every event's key fields without hovering, only the lanes that
// took part, the outcome and the summary at the top and the log's time on
// the axis; a replay of 300,000 codes gives a chart of bounded size.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string.h>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

std::string find_chromium() {
    if (const char *set = getenv("NWMNGR_CHROMIUM"); set != nullptr && set[0] != '\0')
        return set;
    std::stringstream dirs(getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char *name : {"chromium", "chromium-browser"})
            if (access((dir + "/" + name).c_str(), X_OK) == 0)
                return dir + "/" + name;
    return "";
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// The page as headless Chromium has it once loaded and its scripts have
// run; its console messages go to standard error.
ProcessResult dump_dom(const std::string &chromium, const TempDir &dir, const std::string &html,
                       const std::string &window = "") {
    // The flags this machine's closed network needs; no sandbox only for
    // root, whom Chromium refuses otherwise.
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + dir.path() + "/profile",
                                     "--enable-logging=stderr",
                                     "--v=0"};
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    if (!window.empty())
        args.push_back("--window-size=" + window);
    args.insert(args.end(), {"--dump-dom", "file://" + html});
    ProcessSetup native;
    native.native = true;
    return run_process(args, native, std::chrono::seconds(120));
}

TEST(Chart, TheDemosChartLoadsInChromiumAndShowsEveryEvent) {
    const std::string chromium = find_chromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (Debian package chromium)";
    TempDir dir;
    const std::string html = dir.path() + "/demo.html", svg = dir.path() + "/demo.svg";
    ProcessResult run = run_process({NWMNGR_HOST_PATH, "--json", "--chart", html, "demo"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<size_t> seqs;
    for (const json &j : json_lines(run.out))
        if (j["type"] == "event")
            seqs.push_back(j["seq"]);
    ASSERT_GT(seqs.size(), 50u);

    ProcessResult page = dump_dom(chromium, dir, html);
    ASSERT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.err.find(":CONSOLE"), std::string::npos) << page.err;
    // The page's script counts the arrows it laid out once loaded.
    EXPECT_NE(page.out.find("data-events-shown=\"" + std::to_string(seqs.size()) + "\""),
              std::string::npos)
        << page.out.substr(0, 2000);
    for (size_t seq : seqs)
        EXPECT_NE(page.out.find("data-seq=\"" + std::to_string(seq) + "\""), std::string::npos)
            << "event #" << seq;
    EXPECT_EQ(count(page.out, "class=\"row event task"), seqs.size());
    for (const char *lane : {">HOST<", ">NWMNGR<", ">NWMNGR_CELL_INFO<", ">MDMNGR5<", ">LISTENER<",
                             ">EPDGA<", ">RU<", ">SUPPLICANT<"})
        EXPECT_NE(page.out.find(lane), std::string::npos) << lane;
    EXPECT_NE(page.out.find(">PASS<"), std::string::npos) << "the outcome at the top";
    // The probe's exchange with the supplicant, from its log lines.
    EXPECT_NE(page.out.find("BSS answer"), std::string::npos);

    ProcessResult pic = run_process({NWMNGR_HOST_PATH, "--chart", svg, "demo"});
    ASSERT_EQ(pic.exit_code, 0) << pic.err;
    const std::string picture = read_file(svg);
    EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
    EXPECT_EQ(count(picture, "class=\"row event task"), seqs.size());
    EXPECT_EQ(picture.find("<script"), std::string::npos) << "a picture, without a script";
}

// The harness's result from a page as Chromium laid it out, or null.
json harness_result(const std::string &dom) {
    const std::string open = "<pre id=\"harness-result\">";
    const size_t at = dom.find(open);
    if (at == std::string::npos)
        return json();
    const size_t end = dom.find("</pre>", at);
    std::string text = dom.substr(at + open.size(), end - at - open.size());
    // The DOM dump writes the text's specials as entities.
    for (auto [entity, c] :
         {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t p; (p = text.find(entity)) != std::string::npos;)
            text.replace(p, strlen(entity), c);
    return json::parse(text);
}

// Run after the page's own script: clicks the two checkboxes as a user
// would (log lines off, steps off, log lines on, steps on) and writes down
// after each what the page shows: for every row its kind, whether it is
// shown, where it stands and its height, and where it was drawn.
constexpr const char *kToggleHarness = R"(<script>
(function () {
  var svg = document.getElementById('chart');
  var rows = Array.prototype.slice.call(svg.querySelectorAll('.row'));
  var lifelines = Array.prototype.slice.call(svg.querySelectorAll('.lifeline'));
  var states = [];
  function record() {
    var frame = svg.getBoundingClientRect();
    states.push({
      log: document.getElementById('show-log').checked,
      steps: document.getElementById('show-steps').checked,
      top: parseFloat(svg.getAttribute('data-top')),
      height: frame.height,
      lifelines: lifelines.map(function (l) { return l.y2.baseVal.value; }),
      events_shown: parseInt(document.body.getAttribute('data-events-shown'), 10),
      rows: rows.map(function (r) {
        var c = r.classList, box = r.getBoundingClientRect(), shown = getComputedStyle(r).display !== 'none';
        return [c.contains('note') ? 'note' : c.contains('step') ? 'step' : c.contains('task') ? 'event' : 'arrow',
                shown, shown ? r.getCTM().f : -1, parseFloat(r.getAttribute('data-h')),
                box.top - frame.top, box.height];
      })
    });
  }
  record();
  ['show-log', 'show-steps', 'show-log', 'show-steps'].forEach(function (id) {
    document.getElementById(id).click();
    record();
  });
  var out = document.createElement('pre');
  out.id = 'harness-result';
  out.textContent = JSON.stringify(states);
  document.body.appendChild(out);
})();
</script>
)";

TEST(Chart, HidingLogLinesOrStepsLaysTheRowsOutAgainWithoutGaps) {
    const std::string chromium = find_chromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (Debian package chromium)";
    TempDir dir;
    const std::string html = dir.path() + "/demo.html";
    ProcessResult run = run_process({NWMNGR_HOST_PATH, "--chart", html, "demo"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string page_text = read_file(html);
    const size_t body_end = page_text.rfind("</body>");
    ASSERT_NE(body_end, std::string::npos);
    page_text.insert(body_end, kToggleHarness);
    const std::string harness = dir.write("harness.html", page_text);

    ProcessResult page = dump_dom(chromium, dir, harness);
    ASSERT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.err.find(":CONSOLE"), std::string::npos) << page.err;
    const json states = harness_result(page.out);
    ASSERT_TRUE(states.is_array()) << "the harness did not run\n" << page.out.substr(0, 2000);

    const bool expected[][2] = {
        {true, true}, {false, true}, {false, false}, {true, false}, {true, true}};
    ASSERT_EQ(states.size(), std::size(expected));
    size_t kinds[2] = {0, 0}; // notes and steps in the chart
    for (const json &row : states[0]["rows"]) {
        kinds[0] += row[0] == "note";
        kinds[1] += row[0] == "step";
    }
    ASSERT_GT(kinds[0], 10u) << "the demo logs";
    ASSERT_GT(kinds[1], 10u) << "the demo has steps";
    for (size_t i = 0; i < states.size(); ++i) {
        const json &s = states[i];
        SCOPED_TRACE("log lines " + std::string(expected[i][0] ? "shown" : "hidden") + ", steps " +
                     (expected[i][1] ? "shown" : "hidden"));
        EXPECT_EQ(s["log"], expected[i][0]);
        EXPECT_EQ(s["steps"], expected[i][1]);
        double y = s["top"];
        size_t events = 0;
        for (const json &row : s["rows"]) {
            const bool hidden =
                (row[0] == "note" && !expected[i][0]) || (row[0] == "step" && !expected[i][1]);
            ASSERT_EQ(row[1].get<bool>(), !hidden) << row.dump();
            if (hidden) {
                EXPECT_EQ(row[5].get<double>(), 0) << "a hidden row is not drawn: " << row.dump();
                continue;
            }
            events += row[0] == "event";
            // Each shown row stands right below the one before, and is drawn
            // within its own height.
            EXPECT_NEAR(row[2].get<double>(), y, 0.01) << row.dump();
            EXPECT_GE(row[4].get<double>(), y - 1) << row.dump();
            EXPECT_LE(row[4].get<double>() + row[5].get<double>(), y + row[3].get<double>() + 1)
                << row.dump();
            y += row[3].get<double>();
            if (HasFailure())
                break; // the first row out of place tells; the rest follow it
        }
        EXPECT_EQ(s["events_shown"], events);
        EXPECT_EQ(s["rows"].size(), states[0]["rows"].size());
        // The picture ends below the last row shown, and so do the lifelines.
        EXPECT_NEAR(s["height"].get<double>(), y + 20, 0.5);
        for (const json &l : s["lifelines"])
            EXPECT_NEAR(l.get<double>(), y + 20, 0.5);
    }
    EXPECT_EQ(states.back()["rows"], states[0]["rows"]) << "shown again, as they were at first";
}

// Run after the page's own script: what a reader of a 1,400 px window sees
// of each arrow without pointing at it (its key fields and label, where
// they are drawn), the lanes, the top and the page's own width.
constexpr const char *kReadingHarness = R"(<script>
(function () {
  function box(e) { var b = e.getBoundingClientRect(); return [b.left, b.right, b.width]; }
  var events = Array.prototype.slice.call(document.querySelectorAll('#chart .row.event.task'));
  var result = {
    window: window.innerWidth,
    page: document.documentElement.scrollWidth,
    lanes: Array.prototype.map.call(document.querySelectorAll('#chart .lane-head text'),
                                    function (t) { return t.textContent; }),
    head: document.querySelector('#chart .head').textContent,
    events: events.map(function (r) {
      var keys = Array.prototype.slice.call(r.querySelectorAll('.key'));
      return {
        seq: parseInt(r.getAttribute('data-seq'), 10),
        time: r.querySelector('.time').textContent,
        key: keys.map(function (k) { return k.textContent; }).join(' '),
        boxes: keys.concat([r.querySelector('.label')]).map(box),
        font: parseFloat(getComputedStyle(keys[0] || r).fontSize)
      };
    })
  };
  var out = document.createElement('pre');
  out.id = 'harness-result';
  out.textContent = JSON.stringify(result);
  document.body.appendChild(out);
})();
</script>
)";

TEST(Chart, AReplaysChartShowsEveryKeyFieldAt1400PxWithTheLogsTime) {
    const std::string chromium = find_chromium();
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (Debian package chromium)";
    TempDir dir;
    const std::string html = dir.path() + "/replay.html";
    const std::string props =
        dir.write("device.prop", "ro.ruv_epdg_support=1\nro.operator.optr=OP07\n");
    // A read beside the log, so the requester's lane takes part too.
    const std::string beside = dir.write("read.scenario", "wait listener 803 stat=1\nsend 802\n"
                                                          "expect host 802 reply=1\n");
    ProcessResult run =
        run_process({NWMNGR_HOST_PATH, "--json", "--properties", props, "--chart", html, "replay",
                     std::string(SCENARIO_DIR) + "/logs/plain.capture", beside});
    ASSERT_EQ(run.exit_code, 1) << "the capture's unreadable line\n" << run.err;
    std::map<size_t, json> events;
    std::set<std::string> tasks;
    bool named = false;
    for (const json &j : json_lines(run.out)) {
        if (j["type"] == "event") {
            events[j["seq"]] = j;
            tasks.insert({j["from_name"], j["to_name"]});
        }
        named = named || (j["type"] == "info" &&
                          j["text"].get<std::string>().rfind("chart written to " + html, 0) == 0);
    }
    EXPECT_TRUE(named) << "--chart says where it wrote";
    ASSERT_GT(events.size(), 6u);

    std::string page_text = read_file(html);
    page_text.insert(page_text.rfind("</body>"), kReadingHarness);
    ProcessResult page = dump_dom(chromium, dir, dir.write("reading.html", page_text), "1400,1000");
    ASSERT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.err.find(":CONSOLE"), std::string::npos) << page.err;
    const json seen = harness_result(page.out);
    ASSERT_TRUE(seen.is_object()) << "the harness did not run\n" << page.out.substr(0, 2000);

    ASSERT_EQ(seen["window"], 1400);
    EXPECT_LE(seen["page"].get<double>(), 1400) << "the page is wider than the window";
    EXPECT_EQ(seen["lanes"].get<std::set<std::string>>(), tasks) << "a lane for each task, no more";
    const std::string head = seen["head"];
    for (const char *part :
         {"FAIL (exit status 1)", "plain.capture:11: neither",
          "803 notifications to the listener: 3", "registration in the log beside the listener",
          "where the log and the listener disagree"})
        EXPECT_NE(head.find(part), std::string::npos) << part << " at the top:\n" << head;

    ASSERT_EQ(seen["events"].size(), events.size());
    for (const json &row : seen["events"]) {
        const json &ev = events.at(row["seq"]);
        SCOPED_TRACE(ev.dump());
        for (const json &b : row["boxes"]) {
            EXPECT_GT(b[2].get<double>(), 0) << "drawn";
            EXPECT_GE(b[0].get<double>(), 0);
            EXPECT_LE(b[1].get<double>(), 1400) << "within the window";
        }
        EXPECT_GE(row["font"].get<double>(), 10);
        const std::string key = row["key"];
        const json &f = ev["fields"];
        if (ev["id"] == 803) {
            EXPECT_NE(key.find("stat=" + std::to_string(f["stat"].get<int>())), std::string::npos)
                << key;
            EXPECT_NE(key.find("raw_data=\"" + f["raw_data"].get<std::string>().substr(0, 9)),
                      std::string::npos)
                << key;
        } else if (ev["id"] == 104) {
            EXPECT_NE(key.find("text=\"" + f["text"].get<std::string>().substr(0, 9)),
                      std::string::npos)
                << key;
        } else if (ev["id"] == 101) {
            EXPECT_NE(key.find("cmd=\"" + f["cmd"].get<std::string>() + "\""), std::string::npos)
                << key;
        } else {
            EXPECT_EQ(key.empty(), f.empty()) << key;
        }
        // The axis tells the log's time of the code the event follows.
        if (ev.contains("log_t")) {
            char want[32];
            snprintf(want, sizeof want, "%.3f s", ev["log_t"].get<double>());
            EXPECT_EQ(row["time"], want);
        } else {
            EXPECT_EQ(row["time"], std::to_string(ev["t_ms"].get<int64_t>()) + " ms");
        }
    }
}

// 300,000 codes, past the rows drawn one by one: the chart stays within its
// bound, says so, and no temporary copy is left behind.  Played at a
// factor that makes the log's 50 minutes a few milliseconds, since the
// bound is what counts here, not the pacing.
TEST(Chart, AReplayOf300000CodesGivesABoundedChart) {
    TempDir dir;
    std::string log;
    for (int i = 0; i < 300000; ++i) {
        char line[64];
        snprintf(line, sizeof line, "%d.%02d < +CGREG: %d\n", i / 100, i % 100,
                 "1250"[i % 4] - '0');
        log += line;
    }
    const std::string capture = dir.write("long.capture", log);
    const std::string props =
        dir.write("device.prop", "ro.ruv_epdg_support=1\nro.operator.optr=OP07\n");
    const std::string html = dir.path() + "/long.html";
    ProcessSetup quiet;
    quiet.stdout_path = "/dev/null";
    ProcessResult run = run_process({NWMNGR_HOST_PATH, "--no-log", "--speed", "1000000",
                                     "--properties", props, "--chart", html, "replay", capture},
                                    quiet, std::chrono::seconds(900));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string chart = read_file(html);
    EXPECT_LT(chart.size(), size_t{12} << 20) << "bytes";
    EXPECT_NE(chart.find("Only the first 3000 events are drawn one by one; the 597000 after them "
                         "are summarised"),
              std::string::npos);
    EXPECT_EQ(count(chart, "class=\"row event task"), 3000u);
    EXPECT_LE(count(chart, "class=\"row runs\""), 1001u);
    // Each status a run of its own, so past the rows a chart holds the rest
    // stand in one, and the top says so; a run names the status it held.
    EXPECT_NE(chart.find(", past 1000 runs the rest in one row"), std::string::npos);
    EXPECT_EQ(count(chart, " runs more, not drawn: "), 1u);
    EXPECT_NE(chart.find("; the listener&#39;s status stat="), std::string::npos);
    // The replay's summary, cut to the first lines of each section.
    EXPECT_NE(chart.find(" more lines of the summary in the run&#39;s output)"), std::string::npos);
    EXPECT_NE(chart.find("</html>"), std::string::npos) << "written whole";
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 3u) << "the log, the properties and the chart";
}

} // namespace
} // namespace nwmngr_test
