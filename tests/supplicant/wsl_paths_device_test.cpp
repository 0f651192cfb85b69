// The device's paths file, built here on its own: the supplicant's fixed
// control directory whatever the environment says.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "supplicant/socket_paths.h"

TEST(DevicePaths, AreFixed) {
    setenv("NWMNGR_WIFI_SOCKET_DIR", "/tmp/elsewhere", 1);
    wsl_socket_paths_t paths;
    ASSERT_EQ(nwmngr_wsl_socket_paths(&paths), 0);
    EXPECT_EQ(std::string(paths.server), "/data/misc/wifi/sockets/wlan0");
    EXPECT_EQ(std::string(paths.client), "/data/misc/wifi/sockets/nwmngr_ctrlconn");
}
