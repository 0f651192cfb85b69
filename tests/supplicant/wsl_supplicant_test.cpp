// The probe against Debian's wpa_supplicant: as root, and as the "wifi"
// user (uid and gid 1010), whose replies reach only a client socket file
// that its group may write.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cellinfo/wifi_generation.h"
#include "entity/nwmngr.h"
#include "supplicant/control_client.h"
#include "tests/supplicant/libc_seams.h"
#include "tests/supplicant/real_supplicant.h"
#include "tests/supplicant/wsl_test_env.h"

namespace {

using wsl_test::lstat_file;
using wsl_test::open_fd_count;
using wsl_test::real_supplicant;

class RealSupplicant : public ::testing::TestWithParam<bool> {
  protected:
    // The wifi user must reach the client's socket file, so the tree is
    // built under /tmp with search rights for others.
    RealSupplicant() : base_("/tmp") {}

    void SetUp() override {
        const bool as_wifi = GetParam();
        // A peer that cannot be reached fails the test.
        ASSERT_EQ(real_supplicant::unavailable_reason(as_wifi), "")
            << "cannot run wpa_supplicant here";
        ASSERT_EQ(chmod(base_.path().c_str(), 0755), 0);
        std::string err = supplicant_.start(ctrl_dir(), base_.file("wpa_supplicant.log"), as_wifi);
        ASSERT_EQ(err, "");
        dir_env_.emplace("NWMNGR_WIFI_SOCKET_DIR", ctrl_dir());
        name_env_.emplace("NWMNGR_WIFI_SERVER_NAME", "lo");
        fds_before_ = open_fd_count();
    }
    void TearDown() override { libc_seams::reset(); }

    std::string ctrl_dir() const { return base_.file("ctrl"); }
    std::string client_path() const { return ctrl_dir() + "/nwmngr_ctrlconn"; }
    bool logged(const std::string &text) const { return log_.contains("[NWMNGR] " + text); }

    wsl_test::temp_dir base_;
    real_supplicant supplicant_;
    std::optional<wsl_test::scoped_env> dir_env_;
    std::optional<wsl_test::scoped_env> name_env_;
    nwmngr_test::LogCapture log_;
    size_t fds_before_ = 0;
};

TEST_P(RealSupplicant, UnknownBssIsAnEmptyDatagram) {
    rat_type = 8;
    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), -1);
    EXPECT_EQ(rat_type, 8);
    // The reply came (empty) rather than a timeout.
    EXPECT_TRUE(logged("ctrl_sock connection terminated(")) << log_.dump() << supplicant_.log();
    EXPECT_FALSE(log_.contains("select timeout")) << log_.dump();
    EXPECT_EQ(open_fd_count(), fds_before_);

    // And the next probe starts afresh on the stale client file.
    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), -1);
    EXPECT_EQ(log_.count("ctrl_sock connection terminated("), 2u) << log_.dump();
    EXPECT_EQ(open_fd_count(), fds_before_);
}

TEST_P(RealSupplicant, RepliesToTheProbesClientFile) {
    wsl_ctrl_conn_t conn{};
    char reply[4096] = {};
    ASSERT_EQ(nwmngr_wsl_poll_wpa_info("PING", 4, reply, &conn), 0)
        << log_.dump() << supplicant_.log();
    EXPECT_STREQ(reply, "PONG\n");
    nwmngr_wsl_close_wpa(&conn);

    wsl_test::file_info client = lstat_file(client_path());
    EXPECT_EQ(client.type, static_cast<mode_t>(S_IFSOCK));
    EXPECT_EQ(client.mode, 0660u);
    EXPECT_EQ(client.uid, 1001u);
    EXPECT_EQ(client.gid, 1010u);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

INSTANTIATE_TEST_SUITE_P(Users, RealSupplicant, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "AsWifiUser" : "AsRoot"; });

// The control case: the same exchange with the mode and owner steps failing
// leaves the client file root's, mode from the umask, and the wifi user's
// supplicant cannot answer it.
class RealSupplicantWithoutModeAndOwner : public RealSupplicant {};

TEST_P(RealSupplicantWithoutModeAndOwner, ReplyCannotArrive) {
    libc_seams::deny_mode_and_owner(client_path());
    wsl_ctrl_conn_t conn{};
    char reply[4096] = {};
    EXPECT_EQ(nwmngr_wsl_poll_wpa_info("PING", 4, reply, &conn), -1);
    EXPECT_TRUE(logged("chmod fail(1)(")) << log_.dump();
    EXPECT_TRUE(logged("chown fail(1)(")) << log_.dump();
    EXPECT_TRUE(logged("ctrl_sock fd select timeout(")) << log_.dump();
    EXPECT_EQ(conn.state, 0);
    EXPECT_EQ(open_fd_count(), fds_before_);
    // The supplicant did answer; the kernel refused it the client's file.
    EXPECT_NE(supplicant_.log().find("ctrl_iface sendto failed: 13"), std::string::npos)
        << supplicant_.log();
}

INSTANTIATE_TEST_SUITE_P(Users, RealSupplicantWithoutModeAndOwner, ::testing::Values(true),
                         [](const auto &) { return "AsWifiUser"; });

} // namespace
