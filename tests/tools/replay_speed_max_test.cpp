// A replay at --speed max: every code as soon as the entity takes it, with
// no pause and no wait for the entity to be idle before each.  The codes go
// in their recorded order and each still gets its notification, in that
// order; only where the timeline puts the steps among them may differ from
// the default pacing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/json_lines.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

using nlohmann::json;

// The statuses the listener was told, in the order of the timeline.
std::vector<int> told(const std::string &out) {
    std::vector<int> stats;
    for (const json &j : json_lines(out))
        if (j["type"] == "event" && j["id"] == 803)
            stats.push_back(j["fields"]["stat"].get<int>());
    return stats;
}

TEST(ReplaySpeedMax, EveryCodeIsPlayedInOrderAndTheListenerToldOfEach) {
    TempDir dir;
    const std::string props = dir.write("device.prop", "ro.ruv_epdg_support=1\n");
    // More codes than a queue of the framework holds, 10 ms apart; and the
    // same codes without times, which --speed max plays all the same.
    constexpr int kCodes = 5000;
    std::string timed, untimed;
    std::vector<int> want;
    for (int i = 0; i < kCodes; ++i) {
        const int stat = i % 3 == 0 ? 2 : i % 3 == 1 ? 1 : 5;
        char line[64];
        snprintf(line, sizeof line, "%d.%02d < +CGREG: %d\n", i / 100, i % 100, stat);
        timed += line;
        untimed += "< +CGREG: " + std::to_string(stat) + "\n";
        want.push_back(stat);
    }
    for (const std::string &log :
         {dir.write("timed.capture", timed), dir.write("untimed.capture", untimed)}) {
        ProcessResult r = run_process({NWMNGR_HOST_PATH, "--json", "--no-log", "--properties",
                                       props, "--speed", "max", "replay", log});
        ASSERT_EQ(r.exit_code, 0) << log << "\n" << r.err;
        EXPECT_NE(r.out.find("each code as soon as the entity takes it"), std::string::npos);
        EXPECT_EQ(told(r.out), want) << log;
        EXPECT_NE(r.out.find("\"803 notifications to the listener: 5000 (the status after "
                             "each)\""),
                  std::string::npos)
            << log;
    }
}

TEST(ReplaySpeedMax, MaxIsTheOnlyWordAndMakesNoPauseToCap) {
    TempDir dir;
    const std::string log = dir.write("one.capture", "0.000 < +CGREG: 1\n");
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--speed", "max", "--max-gap", "1", "replay", log},
         "--max-gap caps the pauses of a replay at a --speed factor; --speed max makes none"},
        {{"--speed", "fastest", "replay", log}, "--speed: Value fastest not in range"},
        {{"--speed", "max", "demo"}, "--speed paces a replay: replay LOG"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {NWMNGR_HOST_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_code, 2) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace nwmngr_test
