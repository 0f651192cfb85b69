// A replay's two clocks and its order of cause and effect: each code is
// played once the entity is idle from the one before, so what it causes
// follows it, and it carries its recorded time into the timeline; under
// --speed a long recorded pause is cut to --max-gap, so a jump in the
// log's timestamps never holds the replay up.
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

// A log whose clock jumps by some 31,700 years between two codes.
TEST(ReplayClock, AJumpInTheLogsTimeIsPlayedAsTheLongestPauseAllowed) {
    TempDir dir;
    const std::string log =
        dir.write("jump.capture", "0.000 < +CGREG: 1\n999999999999.000 < +CGREG: 2\n");
    const struct {
        std::vector<std::string> pacing;
        int64_t pause_ms; // the jump as played
    } cases[] = {
        {{"--speed", "10"}, 1000},                    // the default 10 s of the log's time
        {{"--speed", "1", "--max-gap", "0.25"}, 250}, // as given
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
