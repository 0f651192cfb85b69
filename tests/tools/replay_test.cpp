// nwmngr-host replay over the sample logs of tools/scenarios/logs, one in
// each form it reads: the codes reach the entity in their recorded order,
// its commands are answered from the log, unreadable lines are named, and
// the summary tells what the listener got and what was left alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

const std::string kLogs = std::string(SCENARIO_DIR) + "/logs/";

struct Sample {
    const char *file;
    std::vector<std::string> codes; // as they reach the entity
    int read_stat;                  // from the recorded answer to AT+CGREG?
    std::string bad_line;           // "" when every line reads
    std::string ignored_code;       // a code no subscription takes, or ""
};

TEST(Replay, EachFormPlaysItsCodesInOrderAndAnswersFromTheLog) {
    const Sample samples[] = {
        {.file = "modemmanager.log",
         .codes = {"+CGREG: 2,\"1A2B\",\"01C3A1F0\",7", "+CGREG: 1,\"1A2B\",\"01C3A1F0\",7",
                   "+CEREG: 5,\"2B3C\",\"0A1B2C3D\",7", "+CGREG: 0"},
         .read_stat = 1,
         .bad_line = "modemmanager.log:14: a port line without its closing quote",
         .ignored_code = "+CGEV: ME PDN ACT 1"},
        {.file = "modemmanager-old.log",
         .codes = {"+CGREG: 2", "+CGREG: 5,\"00C3\",\"0000A13F\",2"},
         .read_stat = 5,
         .bad_line = "",
         .ignored_code = ""},
        {.file = "plain.capture",
         .codes = {"+CGREG: 2,\"1A2B\",\"01C3A1F0\",7", "+CGREG: 1,\"1A2B\",\"01C3A1F0\",7",
                   "+CGREG: 0"},
         .read_stat = 1,
         .bad_line = "plain.capture:11: neither '> COMMAND' nor '< LINE'",
         .ignored_code = "+CSQ: 18,99"},
    };
    TempDir dir;
    std::string props = dir.write("device.prop", "ro.ruv_epdg_support=1\nro.operator.optr=OP07\n");
    for (const Sample &s : samples) {
        std::string last = s.codes.back();
        std::string escaped;
        for (char c : last)
            escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        std::string scenario = dir.write(
            "beside.scenario", "wait listener 803 raw_data=\"" + escaped +
                                   "\"\nsend 802\nexpect host 802 reply=1 result=1 stat=" +
                                   std::to_string(s.read_stat) +
                                   "\nsend 801 mode=1\nexpect host 801 reply=1 result=-1\n");
        ProcessResult r = run_process({NWMNGR_HOST_PATH, "--json", "--properties", props, "replay",
                                       kLogs + s.file, scenario});
        EXPECT_EQ(r.exit_code, s.bad_line.empty() ? 0 : 1) << s.file << "\n" << r.err;
        if (!s.bad_line.empty()) {
            EXPECT_NE(r.err.find(kLogs + s.bad_line), std::string::npos) << s.file << r.err;
        }

        std::vector<std::string> codes, notified, summary;
        for (const json &j : json_lines(r.out)) {
            if (j["type"] == "event" && j["id"] == 104)
                codes.push_back(j["fields"]["text"]);
            if (j["type"] == "event" && j["id"] == 803)
                notified.push_back(j["fields"]["raw_data"]);
            if (j["type"] == "summary")
                summary.push_back(j["title"].get<std::string>() + " | " + j.value("text", ""));
        }
        EXPECT_EQ(codes, s.codes) << s.file;
        EXPECT_EQ(notified, s.codes) << s.file << ": the listener hears every registration line";

        auto in_summary = [&](const std::string &part) {
            for (const auto &l : summary)
                if (l.find(part) != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_TRUE(
            in_summary("803 notifications to the listener: " + std::to_string(s.codes.size())))
            << s.file;
        EXPECT_TRUE(in_summary("stat=0 wifi_state=0") || s.read_stat == 5) << s.file;
        if (!s.ignored_code.empty()) {
            EXPECT_TRUE(in_summary("codes no subscription took | 1 x  \"" + s.ignored_code + "\""))
                << s.file;
        }
        EXPECT_TRUE(in_summary("\"AT+CGREG=3\": no answer in the log, answered ERROR")) << s.file;
        EXPECT_FALSE(in_summary("\"AT+CGREG?\": no answer")) << s.file;
    }
}

// read-answers.capture answers AT+CGREG? three ways, at items 1, 7 and 11,
// and pauses two seconds after items 2, 4 and 8, where the scenario reads.
// The replay then stands at items 3, 5 and 9: the nearest answer lies
// behind (2 from 1, 4 from 7), ahead (2 from 7, 4 from 1), and as near
// either way (2 from 7 and from 11), where the one still to come counts.
TEST(Replay, ACommandGetsTheRecordedAnswerNearestWhereTheReplayStands) {
    TempDir dir;
    std::string props = dir.write("device.prop", "ro.ruv_epdg_support=1\nro.operator.optr=OP07\n");
    struct Point {
        const char *after_code; // the code the replay has just played
        int stat;               // of the answer that must come
        const char *why;
    };
    const Point points[] = {
        {.after_code = "+CGREG: 2",
         .stat = 2,
         .why = "early: the first answer, behind, before one further ahead"},
        {.after_code = "+CGREG: 5,\\\"1A2B\\\",\\\"01C3A1F0\\\",7",
         .stat = 1,
         .why = "midway: the second answer, ahead, before the first further behind"},
        {.after_code = "+CGREG: 1,\\\"1A2B\\\",\\\"01C3A1F2\\\",7",
         .stat = 5,
         .why = "late: the second and third as near, the third still to come"},
    };
    std::string scenario;
    for (const Point &p : points)
        scenario += std::string("wait listener 803 raw_data=\"") + p.after_code + "\"\nsend 802\n";
    ProcessResult r =
        run_process({NWMNGR_HOST_PATH, "--json", "--speed", "1", "--properties", props, "replay",
                     kLogs + "read-answers.capture", dir.write("reads.scenario", scenario)});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<int> stats;
    for (const json &j : json_lines(r.out))
        if (j["type"] == "event" && j["id"] == 802 && j["to"] == 900)
            stats.push_back(j["fields"]["stat"]);
    ASSERT_EQ(stats.size(), std::size(points)) << r.out;
    for (size_t i = 0; i < stats.size(); ++i)
        EXPECT_EQ(stats[i], points[i].stat) << points[i].why;
}

TEST(Replay, RecordedTimesKeptAtTheGivenSpeed) {
    // The capture's last code stands 3.0 s in: at ten times the pace, 300 ms
    // after the replay began.  Measured from the line that announces the
    // replay, which is printed before the pacing starts, so a code that a
    // loaded machine delivers late can only lengthen the interval.
    ProcessResult r = run_process(
        {NWMNGR_HOST_PATH, "--json", "--speed", "10", "replay", kLogs + "plain.capture"});
    EXPECT_EQ(r.exit_code, 1) << r.err; // the capture's unreadable line
    int64_t announced = -1, last = -1;
    for (const json &j : json_lines(r.out)) {
        if (j["type"] == "info" && j["text"].get<std::string>().rfind("replay of ", 0) == 0)
            announced = j["t_ms"];
        if (j["type"] == "event" && j["id"] == 104)
            last = j["t_ms"];
    }
    ASSERT_GE(announced, 0) << r.out;
    ASSERT_GE(last, 0) << r.out;
    EXPECT_GE(last - announced, 300) << "the codes came faster than recorded";
}

} // namespace
} // namespace nwmngr_test
