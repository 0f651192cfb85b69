// The cell-information task end to end: the host's modem manager in front
// of the simulated modem, the ePDG agent's peer (704), the supplicant's
// test peer on a private socket directory, the entity started by its entry
// point, and a requester that triggers each kind of collection and fetches
// the record with 809 at every step.
#include <ctype.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"
#include "platform/cutils/property_host.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/peers/wpa_sample_aps.h"
#include "platform/peers/wpa_test_peer.h"
#include "platform/tafe/tafe_host.h"
#include "tests/cellinfo/cell_info_fixture.h"

namespace cellinfo_test {
namespace {

using namespace std::chrono_literals;

// Long enough that an answer is only ever released by the test.
constexpr auto kHeld = 60s;

mdmngr::SimModem::Config patient_modem() {
    mdmngr::SimModem::Config config;
    config.command_timeout = 2 * kHeld;
    return config;
}

class CellInfoEndToEnd : public CellInfoTaskTest {
  protected:
    CellInfoEndToEnd() { use_hand_modem(false); }

    void SetUp() override {
        host_ = std::make_unique<mdmngr::MdmngrHost>(sim_);
        ASSERT_TRUE(host_->started());
        CellInfoTaskTest::SetUp();
        supplicant_ = std::make_unique<wpa_test_peer>(socket_dir() + "/wlan0");
        ASSERT_TRUE(supplicant_->ok()) << supplicant_->error();
        // The agent's MAC text "0200000001AB" names this access point.
        supplicant_->add_bss({"02:00:00:00:01:ab", 5180, {45, 2, 0x6f, 0x01, 191, 4, 0, 0, 0, 0}});
    }

    void TearDown() override {
        CellInfoTaskTest::TearDown();
        supplicant_.reset();
        host_.reset();
        property_clear_all();
    }

    // Waits until the modem has received cmd n times in all.
    void wait_command(const std::string &cmd, size_t n = 1) {
        for (int i = 0; i < 5000; ++i) {
            const std::vector<std::string> all = sim_.commands();
            if (static_cast<size_t>(std::count(all.begin(), all.end(), cmd)) >= n)
                return;
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "the modem never received " << cmd;
    }

    // Fetches until the record shows status; the last record fetched.
    nw_rat_cell_info_t fetch_until(int32_t status) {
        nw_rat_cell_info_t record = fetch();
        for (int i = 0; i < 5000 && record.status != status; ++i) {
            std::this_thread::sleep_for(2ms);
            record = fetch();
        }
        EXPECT_EQ(record.status, status);
        return record;
    }

    mdmngr::SimModem sim_{patient_modem()};
    std::unique_ptr<mdmngr::MdmngrHost> host_;
    std::unique_ptr<wpa_test_peer> supplicant_;
};

TEST_F(CellInfoEndToEnd, ThreeKindsOfCollectionStepByStep) {
    // 3GPP: each of the three answers held until the record has been seen.
    sim_.set_csra(5);
    sim_.delay_next("AT+EOPS", kHeld);
    sim_.delay_next("AT+CGREG", kHeld);
    sim_.delay_next("AT+ECSRA", kHeld);
    trigger(1, 100);
    wait_command("AT+EOPS=3,2;+EOPS?");
    nw_rat_cell_info_t record = fetch();
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.rat_type, 1);
    EXPECT_EQ(record.serrial_no, 100);

    sim_.release_delayed();
    wait_command("AT+CGREG=3;+CGREG?");
    record = fetch();
    EXPECT_EQ(record.status, 2);
    EXPECT_STREQ(record.plmn, "46692");

    sim_.release_delayed();
    wait_command("AT+ECSRA=3");
    record = fetch();
    EXPECT_EQ(record.status, 3);
    EXPECT_STREQ(record.lac, "1A2B");
    EXPECT_STREQ(record.ci, "01C3A1F0");
    EXPECT_EQ(sim_.report_mode(mdmngr::RegCode::cgreg), 3) << "the collection leaves mode 3 set";

    sim_.release_delayed();
    record = fetch_until(0);
    EXPECT_EQ(record.rat_type, 4);
    EXPECT_STREQ(record.plmn, "46692");

    // C2K: one held answer.
    sim_.delay_next("AT+EC2KCELL", kHeld);
    trigger(3, 101);
    wait_command("AT+EC2KCELL?");
    record = fetch();
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.rat_type, 3);
    EXPECT_STREQ(record.plmn, "") << "the trigger cleared the 3GPP result";

    sim_.release_delayed();
    record = fetch_until(0);
    EXPECT_EQ(record.rat_type, 11);
    EXPECT_STREQ(record.c2k_field1, "13824");
    EXPECT_STREQ(record.c2k_field2, "65535");
    EXPECT_STREQ(record.c2k_field3, "1");
    EXPECT_STREQ(record.c2k_field4, "4660");
    EXPECT_STREQ(record.c2k_field5, "00A8C0FF000000000000000000A1B2C3");
    EXPECT_STREQ(record.c2k_field6, "123");
    EXPECT_STREQ(record.c2k_field7, "283");

    // Wi-Fi: the agent's answer held, then the supplicant asked.
    epdga().hold_answers(true);
    trigger(2, 102);
    ASSERT_TRUE(epdga().wait_requests(1, 10000));
    record = fetch();
    EXPECT_EQ(record.status, 1);
    EXPECT_EQ(record.rat_type, 2);

    epdga().hold_answers(false);
    record = fetch_until(0);
    EXPECT_EQ(record.rat_type, 10);
    EXPECT_STREQ(record.ap_mac, "0200000001AB");
    EXPECT_EQ(supplicant_->commands(), std::vector<std::string>{"BSS 02:00:00:00:01:ab"});

    EXPECT_EQ(sim_.commands(), (std::vector<std::string>{"AT+EOPS=3,2;+EOPS?", "AT+CGREG=3;+CGREG?",
                                                         "AT+ECSRA=3", "AT+EC2KCELL?"}));
}

TEST_F(CellInfoEndToEnd, TheOperatorTheMainTaskLooksUpDecidesTheWifiResult) {
    ASSERT_EQ(property_set("persist.radio.ruv_dsbp_support", "1"), 0);
    ASSERT_EQ(property_set("persist.radio.sim.sbp", "112"), 0);
    // A registration code makes the main task look the operator up.
    ASSERT_GT(mdmngr::mdmngr_host_inject_urc("+CGREG: 1"), 0);
    ASSERT_TRUE(log().wait_for("op id 112/112 from persist.radio.sim.sbp"));
    ASSERT_EQ(tafe_host_wait_idle(5000), 0);

    trigger(2, 103);
    const nw_rat_cell_info_t record = fetch_until(0);
    EXPECT_EQ(record.rat_type, 5);
    EXPECT_TRUE(supplicant_->commands().empty()) << "no probe for operator 112";
}

TEST_F(CellInfoEndToEnd, AnAnswerToAReplacedCollectionWithTheSameSerialIsRefused) {
    // A's operator answer is held while B, with the same serial number,
    // starts; the modem manager runs B's command only after A's.
    sim_.delay_next("AT+EOPS", kHeld);
    trigger(1, 104);
    wait_command("AT+EOPS=3,2;+EOPS?");
    sim_.set_operator("00101", 7);
    trigger(1, 104);
    const nw_rat_cell_info_t during = fetch();
    EXPECT_EQ(during.status, 1);

    sim_.release_delayed();
    const nw_rat_cell_info_t record = fetch_until(0);
    EXPECT_STREQ(record.plmn, "00101");
    EXPECT_STREQ(record.lac, "1A2B");
    EXPECT_EQ(record.rat_type, 3);
    EXPECT_TRUE(log().contains(
        "the received atcmd reponse for serrial_no 104 is not match the current serrial_no 104"))
        << log().dump();
    EXPECT_EQ(sim_.commands(), (std::vector<std::string>{"AT+EOPS=3,2;+EOPS?", "AT+EOPS=3,2;+EOPS?",
                                                         "AT+CGREG=3;+CGREG?", "AT+ECSRA=3"}));
}

// Wi-Fi collections for access points of every generation, answered as
// Debian's wpa_supplicant answers for them: the record's rat_type is the
// older rules' value with persist.nwmngr.wifi_ax_be_support off, 802.11ax
// (14) or 802.11be (15) with it on.
TEST_F(CellInfoEndToEnd, WifiGenerationsOfTheSampleAccessPoints) {
    for (const wpa_sample_ap &ap : wpa_sample_access_points())
        supplicant_->add_bss(ap.bss);
    int32_t serial = 200;
    for (const bool on : {false, true}) {
        ASSERT_EQ(property_set("persist.nwmngr.wifi_ax_be_support", on ? "1" : "0"), 0);
        for (const wpa_sample_ap &ap : wpa_sample_access_points()) {
            SCOPED_TRACE(std::string(ap.name) + (on ? " on" : " off"));
            // The agent names the access point as twelve digits, "0200000006E6".
            std::string mac;
            for (char c : ap.bss.bssid)
                if (c != ':')
                    mac += static_cast<char>(toupper(static_cast<unsigned char>(c)));
            epdga().set_mac_text(mac);
            trigger(2, ++serial);
            const nw_rat_cell_info_t record = fetch_until(0);
            EXPECT_EQ(record.serrial_no, serial);
            EXPECT_EQ(record.rat_type, on ? ap.rat_type_on : ap.rat_type_off) << ap.description;
            EXPECT_STREQ(record.ap_mac, mac.c_str());
        }
    }
    EXPECT_EQ(supplicant_->commands().size(), 2 * wpa_sample_access_points().size());
}

} // namespace
} // namespace cellinfo_test
