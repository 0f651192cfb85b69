// nwmngr-host --capture: a run's modem traffic written in the plain capture
// form, with the simulated modem in the process and with nwmngr-simmodem on
// the far side of a pseudo-terminal (--modem).  Replaying the capture gives
// the listener the same notifications in the same order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The listener's notifications: status, Wi-Fi state and line of each.
std::vector<json> notifications(const std::string &out) {
    std::vector<json> told;
    for (const json &j : json_lines(out))
        if (j["type"] == "event" && j["id"] == 803 && j["to"] == 201)
            told.push_back(
                {j["fields"]["stat"], j["fields"]["wifi_state"], j["fields"]["raw_data"]});
    return told;
}

// Codes from the modem's state, one injected as if the modem had sent it,
// and the entity's own commands (a report-mode change, a read), each
// waited for so the run's order is its own.
constexpr const char *kScenario = R"(set ro.ruv_epdg_support 1
set ro.operator.optr OP07
modem reset
modem cgreg stat=2
wait listener 803 stat=2
send 801 mode=1
expect host 801 reply=1 result=0
modem cgreg stat=5
wait listener 803 stat=5
send 802
expect host 802 reply=1 result=1 stat=5
modem cereg stat=2
wait listener 803 stat=2
urc +CGREG: 4
wait listener 803 stat=4
modem cgreg stat=0
wait listener 803 stat=0
)";

// Over the tty, also a read that runs out of time, and a code after it
// that must not be taken for the read's answer when the capture is read
// (once the late answer has come and the channel is in step again).
constexpr const char *kTimedOutRead = R"(modem delay 600 AT+CGREG?
send 802
expect host 802 reply=1 result=-1
sleep 1500
modem cgreg stat=1
wait listener 803 stat=1
)";

TEST(Capture, ReplayingARunsCaptureGivesTheSameNotificationsInTheSameOrder) {
    ChildProcess far_side({NWMNGR_SIMMODEM_PATH});
    std::string tty;
    ASSERT_TRUE(far_side.read_line(&tty)) << "nwmngr-simmodem did not start";
    const struct {
        const char *modem;
        std::vector<std::string> options;
        std::string scenario;
        size_t notifications;
        // Lines the capture holds as comments: a command without a final result.
        std::vector<std::string> commented;
    } modems[] = {
        {.modem = "the simulated modem",
         .options = {},
         .scenario = kScenario,
         .notifications = 5,
         .commented = {}},
        {.modem = "nwmngr-simmodem over a tty",
         .options = {"--modem", tty, "--modem-timeout", "300"},
         .scenario = std::string(kScenario) + kTimedOutRead,
         .notifications = 6,
         .commented = {R"(# \d+\.\d{3} > AT\+CGREG\?\n# \(no final result code in time\))"}},
    };
    for (const auto &m : modems) {
        SCOPED_TRACE(m.modem);
        TempDir dir;
        const std::string capture = dir.path() + "/run.capture";
        std::vector<std::string> live = {NWMNGR_HOST_PATH, "--json", "--capture", capture};
        live.insert(live.end(), m.options.begin(), m.options.end());
        live.insert(live.end(), {"run", dir.write("codes.scenario", m.scenario)});
        ProcessResult run = run_process(live);
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("capture written to " + capture), std::string::npos);
        const std::vector<json> told = notifications(run.out);
        ASSERT_EQ(told.size(), m.notifications) << run.out;

        // The plain form with times, the entity's commands with their answers.
        const std::string text = read_file(capture);
        for (const char *line :
             {R"(\d+\.\d{3} > AT\+CGREG=3)", R"(\d+\.\d{3} < OK)", R"(\d+\.\d{3} > AT\+CGREG\?)",
              R"(\d+\.\d{3} < \+CGREG: 3,5,.*)", R"(\d+\.\d{3} < \+CGREG: 4)"})
            EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)" + std::string(line) + "\n")))
                << line << " in\n"
                << text;
        for (const std::string &line : m.commented) {
            EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)" + line + "\n")))
                << line << " in\n"
                << text;
        }
        if (m.commented.empty()) {
            EXPECT_EQ(text.find("\n# (no"), std::string::npos) << text;
        }
        // The run's note counts what the file holds, commented lines too.
        const std::regex sent(R"((^|\n)(# )?\d+\.\d{3} > )"), said(R"((^|\n)(# )?\d+\.\d{3} < )");
        const auto lines = [&](const std::regex &r) {
            return std::distance(std::sregex_iterator(text.begin(), text.end(), r),
                                 std::sregex_iterator());
        };
        EXPECT_NE(run.out.find("capture written to " + capture + " (" +
                               std::to_string(lines(sent)) + " commands, " +
                               std::to_string(lines(said)) + " lines from the modem)"),
                  std::string::npos)
            << run.out;

        ProcessResult replay =
            run_process({NWMNGR_HOST_PATH, "--json", "--properties",
                         dir.write("device.prop", "ro.ruv_epdg_support=1\nro.operator.optr=OP07\n"),
                         "replay", capture});
        EXPECT_EQ(replay.exit_code, 0) << replay.err;
        EXPECT_EQ(notifications(replay.out), told);
        EXPECT_NE(replay.out.find("\"title\":\"where the log and the listener disagree: 0\""),
                  std::string::npos);
    }
}

TEST(Capture, RefusedWhereItCannotBeWrittenOrWouldLoseAnInput) {
    TempDir dir;
    const std::string log = std::string(SCENARIO_DIR) + "/logs/read-answers.capture";
    const std::string copy = dir.write("copy.capture", read_file(log));
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {.args = {"--capture", dir.path() + "/no/such/dir/x.capture", "demo"},
         .message = "cannot write the capture"},
        {.args = {"--capture", copy, "replay", copy},
         .message = "is the run's input; it would be written over"},
        {.args = {"--capture", dir.path() + "/x.capture", "version"},
         .message = "--capture records a run"},
        {.args = {"--max-gap", "1", "replay", copy},
         .message = "--max-gap caps the pauses of a replay at --speed"},
        {.args = {"--speed", "1", "--max-gap", "0", "replay", copy}, .message = "--max-gap"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {NWMNGR_HOST_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_process(args);
        EXPECT_EQ(r.exit_code, 2) << c.message << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(copy), read_file(log)) << "the replayed log is left as it was";
}

} // namespace
} // namespace nwmngr_test
