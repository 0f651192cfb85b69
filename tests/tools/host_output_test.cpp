// The timeline reaches a file or a pipe as the run goes, not only at its
// end: what comes while the run waits (a sleep step, a replay's recorded
// pause) is written while it waits, so a run killed there leaves it behind;
// and where the log writes into standard output too, the two keep their
// order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

// Reads the child's --json lines until one meets want; false at its end or
// after a limit far beyond what the line needs.  Every line read is added
// to *seen.
bool read_until(ChildProcess &child, const std::function<bool(const json &)> &want,
                std::string *seen) {
    std::string line;
    while (child.read_line(&line, std::chrono::seconds(60))) {
        *seen += line + "\n";
        const json j = json::parse(line, nullptr, false);
        if (!j.is_discarded() && want(j))
            return true;
    }
    return false;
}

TEST(HostOutput, WhatComesDuringASleepIsWrittenDuringIt) {
    TempDir dir;
    // The read's answer is held into the sleep, which outlasts the test.
    const std::string scenario =
        dir.write("held.scenario", "modem delay 300 AT+CGREG?\nsend 802\nsleep 600000\n");
    ChildProcess child({NWMNGR_HOST_PATH, "--json", "--no-log", "run", scenario});
    ASSERT_TRUE(child.started());
    std::string seen;
    EXPECT_TRUE(read_until(
        child,
        [](const json &j) { return j["type"] == "event" && j["id"] == 802 && j["reply"] == true; },
        &seen))
        << seen;
    EXPECT_NE(seen.find("\"sleep 600000\""), std::string::npos) << seen;
    child.kill_now();
}

TEST(HostOutput, WhatACodeCausedIsWrittenWhileTheReplayWaitsForTheNext) {
    TempDir dir;
    const std::string props = dir.write("device.prop", "ro.ruv_epdg_support=1\n");
    // Ten minutes of the log's time between the two codes, played as long.
    const std::string capture =
        dir.write("gap.capture", "0.000 < +CGREG: 2\n600.000 < +CGREG: 1\n");
    ChildProcess child({NWMNGR_HOST_PATH, "--json", "--no-log", "--properties", props, "--speed",
                        "1", "--max-gap", "600", "replay", capture});
    ASSERT_TRUE(child.started());
    std::string seen;
    EXPECT_TRUE(read_until(
        child,
        [](const json &j) {
            return j["type"] == "event" && j["id"] == 803 && j["fields"]["stat"] == 2;
        },
        &seen))
        << seen;
    EXPECT_EQ(seen.find("+CGREG: 1"), std::string::npos) << "the second code is not due\n" << seen;
    child.kill_now();
}

TEST(HostOutput, ALogIntoStandardOutputKeepsItsPlaceBesideTheTimeline) {
    ProcessResult r = run_process({NWMNGR_HOST_PATH, "--log", "/dev/stdout", "version"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The entity logs its version lines on this thread: each logcat line,
    // then the timeline's line of it.
    const std::vector<std::string> lines = text_lines(r.out);
    size_t pairs = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t at = lines[i].find(" D KEL     : ");
        if (at == std::string::npos)
            continue;
        ASSERT_LT(i + 1, lines.size()) << r.out;
        const std::string msg = lines[i].substr(at + 13);
        EXPECT_NE(lines[i + 1].find("log D KEL:" + msg), std::string::npos) << r.out;
        ++pairs;
    }
    EXPECT_EQ(pairs, 2u) << r.out;
}

} // namespace
} // namespace nwmngr_test
