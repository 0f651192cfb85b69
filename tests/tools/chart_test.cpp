// The demo's chart in headless Chromium (Debian's chromium, found on PATH
// or named by NWMNGR_CHROMIUM): it loads without a console message and
// shows an arrow for every event of the run, its checkboxes hide the log
// lines and the steps and lay the rows out again without gaps, and the SVG
// form is a picture of the same events.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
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
ProcessResult dump_dom(const std::string &chromium, const TempDir &dir, const std::string &html) {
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
    // The probe's exchange with the supplicant, from its log lines.
    EXPECT_NE(page.out.find("BSS answer"), std::string::npos);

    ProcessResult pic = run_process({NWMNGR_HOST_PATH, "--chart", svg, "demo"});
    ASSERT_EQ(pic.exit_code, 0) << pic.err;
    const std::string picture = read_file(svg);
    EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
    EXPECT_EQ(count(picture, "class=\"row event task"), seqs.size());
    EXPECT_EQ(picture.find("<script"), std::string::npos) << "a picture, without a script";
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
    const std::string open = "<pre id=\"harness-result\">";
    const size_t at = page.out.find(open);
    ASSERT_NE(at, std::string::npos) << "the harness did not run\n" << page.out.substr(0, 2000);
    const size_t end = page.out.find("</pre>", at);
    const json states = json::parse(page.out.substr(at + open.size(), end - at - open.size()));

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

} // namespace
} // namespace nwmngr_test
