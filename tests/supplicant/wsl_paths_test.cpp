// The host's socket paths: the device's by default, moved by the
// environment, and never cut to fit.
#include <string.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "supplicant/socket_paths.h"
#include "tests/supplicant/wsl_test_env.h"

namespace {

// Runs nwmngr_wsl_socket_paths under different values of two environment variables and compares
// the return code and both resulting paths. Each case sets or unsets the variables for its own
// duration, fills the result with a marker, and makes the call. The table covers the defaults, a
// moved directory, a renamed server and lengths on both sides of the limit.
struct paths_case {
    const char *name;
    std::optional<std::string> dir;
    std::optional<std::string> server_name;
    int32_t rc;
    std::string server;
    std::string client;
};

class HostPaths : public ::testing::TestWithParam<paths_case> {};

TEST_P(HostPaths, FollowTheEnvironment) {
    const paths_case &c = GetParam();
    // nullopt removes the variable, so a value inherited from the shell cannot disturb the
    // Defaults case; an empty string sets it to empty, which must act the same. Both variables are
    // restored when the test ends.
    wsl_test::scoped_env dir("NWMNGR_WIFI_SOCKET_DIR", c.dir);
    wsl_test::scoped_env name("NWMNGR_WIFI_SERVER_NAME", c.server_name);
    wsl_socket_paths_t paths;
    // With no zero byte in place beforehand, an empty path after a failure proves that the call
    // wrote the terminator itself.
    memset(&paths, 0x7e, sizeof(paths));
    ASSERT_EQ(nwmngr_wsl_socket_paths(&paths), c.rc);
    // strnlen keeps the read inside the array even if the terminator is missing.
    EXPECT_EQ(std::string(paths.server, strnlen(paths.server, sizeof(paths.server))), c.server);
    EXPECT_EQ(std::string(paths.client, strnlen(paths.client, sizeof(paths.client))), c.client);
}

const std::string k94(94, 'd'); // "/" + 94 + "/nwmngr_ctrlconn" = 111
// With its terminating zero, a path of 107 characters exactly fills the 108 bytes of sun_path on
// Linux.
const std::string k90(90, 'd'); // "/" + 90 + "/nwmngr_ctrlconn" = 107

// One path that does not fit empties both. In ClientTooLong the server path would take just 1 + 94
// + 6 = 101 characters, and in ServerTooLong the client path just 20, yet each is expected empty
// along with the long one.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostPaths,
    ::testing::Values(paths_case{.name = "Defaults",
                                 .dir = std::nullopt,
                                 .server_name = std::nullopt,
                                 .rc = 0,
                                 .server = "/data/misc/wifi/sockets/wlan0",
                                 .client = "/data/misc/wifi/sockets/nwmngr_ctrlconn"},
                      paths_case{.name = "EmptyIsUnset",
                                 .dir = "",
                                 .server_name = "",
                                 .rc = 0,
                                 .server = "/data/misc/wifi/sockets/wlan0",
                                 .client = "/data/misc/wifi/sockets/nwmngr_ctrlconn"},
                      paths_case{.name = "DirMoved",
                                 .dir = "/tmp/x",
                                 .server_name = std::nullopt,
                                 .rc = 0,
                                 .server = "/tmp/x/wlan0",
                                 .client = "/tmp/x/nwmngr_ctrlconn"},
                      paths_case{.name = "ServerRenamed",
                                 .dir = "/tmp/x",
                                 .server_name = "lo",
                                 .rc = 0,
                                 .server = "/tmp/x/lo",
                                 .client = "/tmp/x/nwmngr_ctrlconn"},
                      paths_case{.name = "LongestThatFits",
                                 .dir = "/" + k90,
                                 .server_name = std::nullopt,
                                 .rc = 0,
                                 .server = "/" + k90 + "/wlan0",
                                 .client = "/" + k90 + "/nwmngr_ctrlconn"},
                      paths_case{.name = "ClientTooLong",
                                 .dir = "/" + k94,
                                 .server_name = std::nullopt,
                                 .rc = -1,
                                 .server = "",
                                 .client = ""},
                      paths_case{.name = "ServerTooLong",
                                 .dir = "/tmp",
                                 .server_name = std::string(110, 's'),
                                 .rc = -1,
                                 .server = "",
                                 .client = ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
