// nwmngr-host against Debian's wpa_supplicant, named with --supplicant or
// by the environment: the entity's probe reaches that socket, not the
// built-in peer (which would answer the demo's access point as 802.11ac).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/supplicant/real_supplicant.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

// Expects the probe to reach the socket and find no access point there.
const std::string kWifiProbe = std::string(SCENARIO_DIR) + "/supplicant/unknown_ap.scenario";

struct Way {
    const char *what;
    bool as_wifi_user;
    bool by_environment;
};

TEST(HostSupplicant, TheProbeTalksToTheRealSupplicant) {
    const Way ways[] = {
        {.what = "--supplicant, as root", .as_wifi_user = false, .by_environment = false},
        {.what = "--supplicant, as the wifi user", .as_wifi_user = true, .by_environment = false},
        {.what = "NWMNGR_WIFI_SOCKET_DIR and NWMNGR_WIFI_SERVER_NAME",
         .as_wifi_user = false,
         .by_environment = true},
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.what);
        // A peer that cannot be reached fails the test.
        ASSERT_EQ(wsl_test::real_supplicant::unavailable_reason(w.as_wifi_user), "");
        TempDir dir;
        // The wifi user must reach its control directory inside.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        wsl_test::real_supplicant supplicant;
        const std::string ctrl = dir.path() + "/ctrl";
        ASSERT_EQ(supplicant.start(ctrl, dir.path() + "/wpa.log", w.as_wifi_user), "");

        ProcessSetup setup;
        std::vector<std::string> args = {NWMNGR_HOST_PATH};
        if (w.by_environment)
            setup.env = {{"NWMNGR_WIFI_SOCKET_DIR", ctrl}, {"NWMNGR_WIFI_SERVER_NAME", "lo"}};
        else
            args.insert(args.end(), {"--supplicant", ctrl + ":lo"});
        args.insert(args.end(), {"run", kWifiProbe});
        ProcessResult r = run_process(args, setup);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("supplicant: " + ctrl + "/lo"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("wpa socket connected to " + ctrl + "/lo"), std::string::npos)
            << r.out;
        if (w.by_environment) {
            EXPECT_NE(r.out.find("supplicant from NWMNGR_WIFI_SOCKET_DIR"), std::string::npos);
        }
        // The supplicant's own log: it answered the probe's command.
        EXPECT_NE(supplicant.log().find("ctrl_sock-sendto"), std::string::npos) << supplicant.log();
    }
}

TEST(HostSupplicant, ASupplicantThatIsGoneIsNamed) {
    TempDir dir;
    std::string ctrl = dir.path() + "/ctrl";
    {
        wsl_test::real_supplicant supplicant;
        ASSERT_EQ(supplicant.start(ctrl, dir.path() + "/wpa.log", false), "");
    }
    // Its socket file may stay behind; either way the run does not start.
    ProcessResult r = run_process({NWMNGR_HOST_PATH, "--supplicant", ctrl + ":lo", "demo"});
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.err.find("nwmngr-host: error: supplicant " + ctrl + "/lo: "), std::string::npos)
        << r.err;
}

} // namespace
} // namespace nwmngr_test
