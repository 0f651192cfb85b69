// rat_type from load on: 6 until a probe succeeds, and only a successful
// probe changes it.  A process of its own, so nothing has probed before.
#include <gtest/gtest.h>

#include "cellinfo/wifi_generation.h"
#include "entity/nwmngr.h"
#include "platform/peers/wpa_test_peer.h"
#include "tests/supplicant/wsl_test_env.h"

namespace {

class RatType : public wsl_test::WslDirTest {};

TEST_F(RatType, SixUntilTheFirstSuccessThenTheLastSuccess) {
    EXPECT_EQ(rat_type, 6);

    // No supplicant at all.
    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), -1);
    EXPECT_EQ(rat_type, 6);

    wpa_test_peer peer(server_path());
    ASSERT_TRUE(peer.ok()) << peer.error();
    // Unknown to the supplicant: an empty datagram.
    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:01:00"), -1);
    EXPECT_EQ(rat_type, 6);
    // A reply that does not parse.
    peer.add_bss({"02:00:00:00:02:00", 0, {}, "", "freq=2412\n"});
    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:02:00"), -1);
    EXPECT_EQ(rat_type, 6);

    peer.add_bss({"02:00:00:00:03:00", 2412, {45, 0}});
    ASSERT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:03:00"), 0);
    EXPECT_EQ(rat_type, 9);

    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:02:00"), -1);
    EXPECT_EQ(rat_type, 9);
    peer.set_reply(wpa_peer_reply::empty);
    EXPECT_EQ(nwmngr_wsl_get_rat_type("02:00:00:00:03:00"), -1);
    EXPECT_EQ(rat_type, 9);
}

} // namespace
