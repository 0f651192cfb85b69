// A replay's two clocks and its order of cause and effect: each code is
// played once the entity is idle from the one before, so what it causes
// follows it, and it carries its recorded time into the timeline; under
// --speed a long recorded pause is cut to --max-gap, so a jump in the
// log's timestamps never holds the replay up.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

const std::string kLogs = std::string(SCENARIO_DIR) + "/logs/";

TEST(ReplayClock, EachCodeIsFollowedByWhatItCausedAndCarriesItsRecordedTime) {
    TempDir dir;
    const std::string props =
        dir.write("device.prop", "ro.ruv_epdg_support=1\nro.operator.optr=OP07\n");
    ProcessResult r = run_process({NWMNGR_HOST_PATH, "--json", "--no-log", "--properties", props,
                                   "replay", kLogs + "plain.capture"});
    EXPECT_EQ(r.exit_code, 1) << "the capture's unreadable line\n" << r.err;
    // What came after each played code, in the timeline's order, each with
    // the log's time it carries.
    std::vector<std::string> story;
    for (const json &j : json_lines(r.out)) {
        std::string what;
        if (j["type"] == "step")
            what = "code " + j["text"].get<std::string>().substr(2);
        else if (j["type"] == "event" && j["id"] == 104)
            what = "  104 " + j["fields"]["text"].get<std::string>();
        else if (j["type"] == "event" && j["id"] == 803)
            what = "  803 stat=" + std::to_string(j["fields"]["stat"].get<int>());
        else
            continue;
        ASSERT_TRUE(j.contains("log_t")) << j.dump();
        story.push_back(what + " @" + std::to_string(j["log_t"].get<double>()).substr(0, 5));
    }
    const std::vector<std::string> want = {
        "code +CGREG: 2,\"1A2B\",\"01C3A1F0\",7 @0.500",
        "  104 +CGREG: 2,\"1A2B\",\"01C3A1F0\",7 @0.500",
        "  803 stat=2 @0.500",
        "code +CGREG: 1,\"1A2B\",\"01C3A1F0\",7 @2.000",
        "  104 +CGREG: 1,\"1A2B\",\"01C3A1F0\",7 @2.000",
        "  803 stat=1 @2.000",
        "code +CSQ: 18,99 @2.500",
        "code +CGREG: 0 @3.000",
        "  104 +CGREG: 0 @3.000",
        "  803 stat=0 @3.000",
    };
    EXPECT_EQ(story, want);

    ProcessResult text = run_process(
        {NWMNGR_HOST_PATH, "--no-log", "--properties", props, "replay", kLogs + "plain.capture"});
    EXPECT_NE(text.out.find(" ms  log 2.000 s  ----  " + kLogs + "plain.capture:9: < +CGREG: 1,"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(", log 3.000 s  \"+CGREG: 0\"  stat=0 wifi_state=0"), std::string::npos)
        << "the summary's notification carries the log's time\n"
        << text.out;
}

// A log that writes dates and times of day is shown in them: a journal's
// ModemManager lines here.
TEST(ReplayClock, ALogsTimesOfDayAreShownAsItWritesThem) {
    TempDir dir;
    const std::string log = dir.write(
        "journal.log", "2024-05-01T10:00:01.000 host ModemManager[812]: <debug> [ttyUSB2/at] --> "
                       "'AT+CGREG?<CR>'\n"
                       "2024-05-01T10:00:01.020 host ModemManager[812]: <debug> [ttyUSB2/at] <-- "
                       "'<CR><LF>+CGREG: 2,1<CR><LF><CR><LF>OK<CR><LF>'\n"
                       "2024-05-01T11:30:02.250 host ModemManager[812]: <debug> [ttyUSB2/at] <-- "
                       "'<CR><LF>+CGREG: 2<CR><LF>'\n");
    ProcessResult r = run_process({NWMNGR_HOST_PATH, "--no-log", "replay", log});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" ms  log 11:30:02.250  ----  " + log + ":3: < +CGREG: 2"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("over 5401.250 s of the log from 2024-05-01 10:00:01.000"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("log 11:30:02.250  line 3  code    +CGREG stat=2"), std::string::npos)
        << r.out;
}

// Each form's sample, replayed: the recorded time of every code played
// and every answer with a status, as JSON's log_t gives them, is the
// log's own time of its line from its first; and the summary names the
// first date and time as the log writes it, with its year only where the
// log has one (a bugreport's from dumpstate's date).  A log of times of
// day alone, or of seconds from a start, names none.
TEST(ReplayClock, EachSamplesTimesAreTheLogsOwn) {
    TempDir dir;
    const struct {
        std::string log;
        std::vector<std::string> options = {};
        std::string from = {};          // the summary's first date and time; "": none
        std::string first_row;          // the start of the first status row's text
        std::vector<std::string> times; // "LINE: LOG_T" of each code and answer
    } samples[] = {
        {.log = kLogs + "modemmanager.log",
         .from = "2024-05-01 10:00:01.000",
         .first_row = "log 10:00:01.500  line 5",
         .times = {"5: 0.5", "7: 1.03", "9: 2.001", "12: 2.12", "13: 3.0", "15: 4.0"}},
        {.log = kLogs + "modemmanager-old.log",
         .from = "2017-07-04 11:17:04.540",
         .first_row = "log 11:17:05.100  line 4",
         .times = {"4: 0.559737", "6: 1.689737", "7: 2.459737"}},
        {.log = kLogs + "radio-threadtime.logcat",
         .from = "01-02 11:22:30.101",
         .first_row = "log 11:22:31.500  line 5",
         .times = {"5: 1.399", "8: 1.93", "9: 2.899", "12: 3.02", "14: 3.899", "16: 4.899"}},
        {.log = kLogs + "bugreport.txt",
         .from = "2024-01-02 11:22:30.101",
         .first_row = "log 11:22:31.500  line 19",
         .times = {"19: 1.399", "22: 1.93", "24: 2.899", "25: 4.899"}},
        {.log = kLogs + "ofono.log",
         .from = "01-02 11:22:30.000",
         .first_row = "log 11:22:31.000  line 4",
         .times = {"4: 1.0", "6: 2.0", "8: 2.0", "11: 5.0"}},
        {.log = kLogs + "gammu.log",
         .from = "2024-01-02 11:22:30.000",
         .first_row = "log 11:22:31.000  line 19",
         .times = {"19: 1.0", "26: 2.0", "35: 3.0", "39: 5.0"}},
        {.log = kLogs + "arrows.trace",
         .from = "2024-01-02 11:22:30.101",
         .first_row = "log 11:22:31.500  line 5",
         .times = {"5: 1.399", "7: 1.929", "8: 2.899", "10: 4.899"}},
        {.log = kLogs + "plain.capture",
         .first_row = "log 0.500 s  line 5",
         .times = {"5: 0.5", "8: 1.021", "9: 2.0", "10: 2.5", "12: 3.0"}},
        {.log = dir.write("day.capture", "100000.250 < +CGREG: 1\n100001.000 < +CGREG: 2\n"),
         .first_row = "log 0.000 s  line 1",
         .times = {"1: 0.0", "2: 0.75"}},
        {.log = kLogs + "embedded-trace.log",
         .first_row = "log 1.528 s  line 5",
         .times = {"5: 1.528692", "6: 2.99769", "8: 4.24769"}},
        {.log = kLogs + "minicom.cap",
         .first_row = "log 0.000 s  line 15",
         .times = {"15: 0.0", "20: 0.0", "22: 0.0", "24: 0.0"}},
        {.log = kLogs + "rig.log",
         .options = {"--log-format-file", kLogs + "rig.format"},
         .first_row = "log 1.399 s  line 4",
         .times = {"4: 1.399", "7: 1.93", "8: 2.899", "10: 4.899"}},
    };
    for (const auto &s : samples) {
        SCOPED_TRACE(s.log);
        std::vector<std::string> args = {NWMNGR_HOST_PATH, "--json", "--no-log"};
        args.insert(args.end(), s.options.begin(), s.options.end());
        args.insert(args.end(), {"replay", s.log});
        const ProcessResult r = run_process(args);
        std::vector<std::pair<int, std::string>> by_line;
        std::string title, first_row;
        for (const json &j : json_lines(r.out)) {
            if (j["type"] == "step") {
                const std::string where = j["where"];
                by_line.emplace_back(std::stoi(where.substr(where.rfind(':') + 1)),
                                     j["log_t"].dump());
            } else if (j["type"] == "summary" && !j.contains("text") && title.empty()) {
                title = j["title"];
            } else if (j["type"] == "summary" && j.contains("fields") &&
                       j["title"].get<std::string>().rfind("registration", 0) == 0) {
                if (first_row.empty())
                    first_row = j["text"];
                if (j["fields"]["by"] == "answer")
                    by_line.emplace_back(j["fields"]["line"], j["fields"]["log_t"].dump());
            }
        }
        std::sort(by_line.begin(), by_line.end());
        std::vector<std::string> times;
        for (const auto &[line, log_t] : by_line)
            times.push_back(std::to_string(line) + ": " + log_t);
        EXPECT_EQ(times, s.times) << r.out;
        EXPECT_EQ(first_row.substr(0, s.first_row.size()), s.first_row);
        if (s.from.empty()) {
            EXPECT_EQ(title.find(" of the log from "), std::string::npos) << title;
        } else {
            EXPECT_NE(title.find(" of the log from " + s.from + ","), std::string::npos) << title;
        }
    }
}

// A log whose clock jumps by some 31,700 years between two codes.
TEST(ReplayClock, AJumpInTheLogsTimeIsPlayedAsTheLongestPauseAllowed) {
    TempDir dir;
    const std::string log =
        dir.write("jump.capture", "0.000 < +CGREG: 1\n999999999999.000 < +CGREG: 2\n");
    const struct {
        std::vector<std::string> pacing;
        int64_t pause_ms; // the jump as played
    } cases[] = {
        {.pacing = {"--speed", "10"}, .pause_ms = 1000}, // the default 10 s of the log's time
        {.pacing = {"--speed", "1", "--max-gap", "0.25"}, .pause_ms = 250}, // as given
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {NWMNGR_HOST_PATH, "--json", "--no-log"};
        args.insert(args.end(), c.pacing.begin(), c.pacing.end());
        args.insert(args.end(), {"replay", log});
        ProcessResult r = run_process(args, std::chrono::seconds(60));
        ASSERT_EQ(r.exit_code, 0) << c.pacing.back() << " " << r.out << r.err;
        // From the line that announces the replay, printed before the
        // pacing starts, so a code delivered late only lengthens it.
        int64_t announced = -1;
        std::vector<json> codes;
        for (const json &j : json_lines(r.out)) {
            if (j["type"] == "info" && j["text"].get<std::string>().rfind("replay of ", 0) == 0)
                announced = j["t_ms"];
            if (j["type"] == "event" && j["id"] == 104)
                codes.push_back(j);
        }
        ASSERT_EQ(codes.size(), 2u) << r.out;
        ASSERT_GE(announced, 0) << r.out;
        EXPECT_GE(codes[1]["t_ms"].get<int64_t>() - announced, c.pause_ms);
        EXPECT_EQ(codes[1]["log_t"].get<double>(), 999999999999.0) << "the log's own time kept";
    }
}

} // namespace
} // namespace nwmngr_test
