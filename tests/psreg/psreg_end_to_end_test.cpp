// The registration side of the entity end to end: the host's modem manager
// in front of the simulated modem, the entity started by its entry point,
// and peers in the places of the listener, RU and a requesting entity.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"
#include "platform/cutils/property_host.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/ps_reg_wire.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"

namespace psreg_test {
namespace {

using mdmngr::RegCode;
using mdmngr::SimModem;
using nwmngr_test::EventLeakCheck;

// The simulated modem's +CGREG location: lac "1A2B", ci "01C3A1F0", AcT 2, rac "3F".
constexpr const char *kCgregLocation = "\"1A2B\",\"01C3A1F0\",2,\"3F\"";

class EndToEnd : public PsregTest {
  protected:
    void SetUp() override {
        PsregTest::SetUp();
        set_device(wfc_operator::yes);
    }

    // One request from `from`, and the one answer that comes back to it.
    EventPtr ask(PeerTask &from, uint32_t event_id, const std::vector<uint8_t> &payload,
                 uint32_t answer_id) {
        send_to_entity(from, event_id, payload);
        EventPtr answer = from.wait_for(answer_id);
        EXPECT_NE(answer, nullptr) << "no answer " << answer_id << " to " << event_id;
        return answer;
    }

    std::vector<std::string> commands_since(const SimModem &sim, size_t from) {
        const std::vector<std::string> all = sim.commands();
        return from < all.size() ? std::vector<std::string>(all.begin() + from, all.end())
                                 : std::vector<std::string>();
    }
};

TEST_F(EndToEnd, CodesFromTheModemReachTheListener) {
    EventLeakCheck leaks;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    ASSERT_TRUE(host.started());
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    ASSERT_TRUE(listener.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    sim.set_stat(RegCode::cgreg, 2);
    EventPtr first = listener.wait_for(EVENT_NWMNGR_PS_REG_STATE_NOTIFY);
    ASSERT_NE(first, nullptr) << "the code never reached the listener";
    ps_reg_state_t got;
    ASSERT_TRUE(nwmngr_test::event_record(first.get(), &got));
    const ps_reg_state_t want = notify_record({std::string("+CGREG: 2,") + kCgregLocation, 2, 0});
    EXPECT_STREQ(got.raw_data, want.raw_data);
    EXPECT_EQ(memcmp(&got, &want, sizeof(got)), 0) << "stat, wifi_state and the line only";
    EXPECT_EQ(tafe_event_sender(first.get()), TASK_ID_NWMNGR);

    sim.set_stat(RegCode::cereg, 5);
    EventPtr second = listener.wait_for(EVENT_NWMNGR_PS_REG_STATE_NOTIFY);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(nwmngr_test::event_record(second.get(), &got));
    EXPECT_EQ(got.stat, 5);
    EXPECT_EQ(std::string(got.raw_data), "+CEREG: 5,\"2B3C\",\"0A1B2C3D\",7");
    wait_idle();
    EXPECT_EQ(entity.priv().ps_state, 5);
}

// A modem without report mode 3: 801 falls back to 2, 802 reads the mode-2
// answer, and RU's re-read puts back mode 2 after RU left the modem in 1.
TEST_F(EndToEnd, RequestsAgainstAModemWithoutMode3) {
    EventLeakCheck leaks;
    SimModem sim;
    sim.set_reject_mode3(RegCode::cgreg, true);
    sim.set_reject_mode3(RegCode::cereg, true);
    sim.set_report_mode(RegCode::cgreg, 1);
    sim.set_report_mode(RegCode::cereg, 1);
    mdmngr::MdmngrHost host(sim);
    ASSERT_TRUE(host.started());
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask ru(TASK_ID_RU);
    PeerTask requester(kRequesterTask);
    ASSERT_TRUE(listener.ok() && ru.ok() && requester.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    EventPtr mode = ask(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(1),
                        EVENT_NWMNGR_SET_PS_REG_STATE_MODE);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(nwmngr_test::event_bytes(mode.get()), u32_payload(0));
    EXPECT_EQ(sim.commands(),
              (std::vector<std::string>{"AT+CGREG=3", "AT+CGREG=2", "AT+CEREG=3", "AT+CEREG=2"}));
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 2);
    EXPECT_EQ(sim.report_mode(RegCode::cereg), 2);

    EventPtr data = ask(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(1),
                        EVENT_NWMNGR_SET_DATA_STATE_RSP);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(nwmngr_test::event_bytes(data.get()), u32_payload(1));

    // Not registered yet (no code), data on: Wi-Fi brings the Wi-Fi path.
    send_to_entity(requester, EVENT_WIFI_STATE_IND, std::vector<uint8_t>(WIFI_STATE_IND_LEN, 1));
    EXPECT_EQ(take_notifications(listener), (std::vector<notification>{{"+CGREG: 99", -1, 1}}));

    const size_t before_read = sim.commands().size();
    EventPtr read =
        ask(requester, EVENT_NWMNGR_GET_PS_REG_STATE, {}, EVENT_NWMNGR_GET_PS_REG_STATE);
    ASSERT_NE(read, nullptr);
    ps_reg_state_t state;
    ASSERT_TRUE(nwmngr_test::event_record(read.get(), &state));
    EXPECT_EQ(state.result, 1);
    EXPECT_EQ(state.n, 2u);
    EXPECT_EQ(state.stat, 1);
    EXPECT_STREQ(state.lac, "1A2B");
    EXPECT_STREQ(state.ci, "01C3A1F0");
    EXPECT_EQ(state.act, 2u);
    EXPECT_STREQ(state.rac, "3F");
    EXPECT_EQ(state.wifi_state, 1);
    EXPECT_EQ(state.data_state, 1);
    EXPECT_EQ(state.is_wfc_support, 1);
    EXPECT_EQ(std::string(state.raw_data), std::string("+CGREG: 2,1,") + kCgregLocation);
    EXPECT_EQ(commands_since(sim, before_read), std::vector<std::string>{"AT+CGREG?"});

    sim.set_report_mode(RegCode::cgreg, 1); // as RU's own use of the modem may leave it
    const size_t before_reread = sim.commands().size();
    EventPtr reread = ask(ru, EVENT_RU_NM_CGREG_REQ, {0}, EVENT_RU_NM_CGREG_RSP);
    ASSERT_NE(reread, nullptr);
    ru_nm_cgreg_rsp_t rsp;
    ASSERT_TRUE(nwmngr_test::event_record(reread.get(), &rsp));
    EXPECT_EQ(rsp.result, 0);
    EXPECT_STREQ(rsp.response, "+CGREG: 1,1");
    EXPECT_EQ(commands_since(sim, before_reread),
              (std::vector<std::string>{"AT+CGREG?", "AT+CGREG?", "AT+CGREG=2"}));
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 2);

    wait_idle();
    EXPECT_EQ(entity.priv().ps_reg_mode, 2);
    EXPECT_EQ(listener.count(), 1u);
}

// A modem that takes mode 3: 801 sets it, 802 reads all eight fields, and
// the re-read for RU restores "AT+CGREG=3".
TEST_F(EndToEnd, ModeThreeIsReadAndRestored) {
    EventLeakCheck leaks;
    SimModem sim;
    sim.set_cause(RegCode::cgreg, 1, 17);
    mdmngr::MdmngrHost host(sim);
    ASSERT_TRUE(host.started());
    PeerTask ru(TASK_ID_RU);
    PeerTask requester(kRequesterTask);
    ASSERT_TRUE(ru.ok() && requester.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    EventPtr mode = ask(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(1),
                        EVENT_NWMNGR_SET_PS_REG_STATE_MODE);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(nwmngr_test::event_bytes(mode.get()), u32_payload(0));
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 3);

    EventPtr read =
        ask(requester, EVENT_NWMNGR_GET_PS_REG_STATE, {}, EVENT_NWMNGR_GET_PS_REG_STATE);
    ASSERT_NE(read, nullptr);
    ps_reg_state_t state;
    ASSERT_TRUE(nwmngr_test::event_record(read.get(), &state));
    EXPECT_EQ(state.result, 1);
    EXPECT_EQ(state.n, 3u);
    EXPECT_EQ(state.cause_type, 1u);
    EXPECT_EQ(state.reject_cause, 17u);
    EXPECT_STREQ(state.rac, "3F");

    sim.set_report_mode(RegCode::cgreg, 0);
    const size_t before_reread = sim.commands().size();
    EventPtr reread = ask(ru, EVENT_RU_NM_CGREG_REQ, {0}, EVENT_RU_NM_CGREG_RSP);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(commands_since(sim, before_reread),
              (std::vector<std::string>{"AT+CGREG?", "AT+CGREG?", "AT+CGREG=3"}));
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 3);
    wait_idle();
    EXPECT_EQ(entity.priv().ps_reg_mode, 3);
}

// A standalone 5G network, with Wi-Fi and data on: +CGREG and +CEREG say not
// registered, so the listener hears of the Wi-Fi path; then the modem
// registers on 5GS.  With persist.nwmngr.c5greg_support on that reaches the
// listener as a registration (98, then the line); off, "+C5GREG" is not
// even subscribed and the listener keeps believing in the Wi-Fi path.
class FiveGsEndToEnd : public EndToEnd, public testing::WithParamInterface<bool> {};

TEST_P(FiveGsEndToEnd, FiveGsOnlyRegistrationReachesTheListenerWithTheSetting) {
    const bool on = GetParam();
    EventLeakCheck leaks;
    if (on) {
        ASSERT_EQ(property_set("persist.nwmngr.c5greg_support", "1"), 0);
    }
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    ASSERT_TRUE(host.started());
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask requester(kRequesterTask);
    ASSERT_TRUE(listener.ok() && requester.ok());
    tafe_host_urc_clear();
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());
    EXPECT_EQ(tafe_host_urc_subscriptions(nullptr, 0), on ? 3u : 2u);

    send_to_entity(requester, EVENT_WIFI_STATE_IND, std::vector<uint8_t>(WIFI_STATE_IND_LEN, 1));
    ask(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(1), EVENT_NWMNGR_SET_DATA_STATE_RSP);
    EXPECT_EQ(take_notifications(listener), (std::vector<notification>{{"+CGREG: 99", -1, 1}}));
    // Registered on the packet core as the modem starts: the Wi-Fi path ends.
    sim.set_stat(RegCode::cgreg, 2);
    sim.set_stat(RegCode::cgreg, 1);
    EXPECT_EQ(take_notifications(listener),
              (std::vector<notification>{{"+CGREG: 98", 1, 1},
                                         {std::string("+CGREG: 1,") + kCgregLocation, 1, 1}}));

    // The network becomes 5GS alone: the other two codes lose registration,
    // and the listener is told that packet service goes over Wi-Fi.
    sim.set_5gs_only(true);
    EXPECT_EQ(take_notifications(listener),
              (std::vector<notification>{{"+CGREG: 0", 0, 1}, {"+CGREG: 99", 0, 1}}));
    sim.set_stat(RegCode::c5greg, 1);
    const std::string c5greg = "+C5GREG: 1,\"00A1B2\",\"00A1B2C3D\",11,2,\"01\"";
    if (on) {
        EXPECT_EQ(take_notifications(listener),
                  (std::vector<notification>{{"+CGREG: 98", 1, 1}, {c5greg, 1, 1}}));
    } else {
        EXPECT_EQ(take_notifications(listener), std::vector<notification>{});
    }
    EXPECT_EQ(entity.priv().ps_state, on ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Setting, FiveGsEndToEnd, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "On" : "Off";
                         });

// The report-mode request with the 5GS setting on: a modem with 5GS takes
// "+C5GREG" in the same mode; one without answers ERROR, which is logged
// once and fails nothing.
TEST_F(EndToEnd, ReportModeWithAndWithoutC5greg) {
    EventLeakCheck leaks;
    ASSERT_EQ(property_set("persist.nwmngr.c5greg_support", "1"), 0);
    nwmngr_test::LogCapture log;
    SimModem sim;
    sim.set_report_mode(RegCode::c5greg, 0);
    mdmngr::MdmngrHost host(sim);
    ASSERT_TRUE(host.started());
    PeerTask requester(kRequesterTask);
    ASSERT_TRUE(requester.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    EventPtr with = ask(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(1),
                        EVENT_NWMNGR_SET_PS_REG_STATE_MODE);
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(nwmngr_test::event_bytes(with.get()), u32_payload(0));
    EXPECT_EQ(sim.commands(),
              (std::vector<std::string>{"AT+CGREG=3", "AT+CEREG=3", "AT+C5GREG=3"}));
    EXPECT_EQ(sim.report_mode(RegCode::c5greg), 3);

    sim.set_5gs_support(false);
    for (uint32_t mode : {1u, 0u}) {
        SCOPED_TRACE(mode);
        const size_t before = sim.commands().size();
        EventPtr without = ask(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(mode),
                               EVENT_NWMNGR_SET_PS_REG_STATE_MODE);
        ASSERT_NE(without, nullptr);
        EXPECT_EQ(nwmngr_test::event_bytes(without.get()), u32_payload(0));
        EXPECT_EQ(commands_since(sim, before),
                  mode == 1
                      ? (std::vector<std::string>{"AT+CGREG=3", "AT+CEREG=3", "AT+C5GREG=3",
                                                  "AT+C5GREG=2"})
                      : (std::vector<std::string>{"AT+CGREG=1", "AT+CEREG=1", "AT+C5GREG=1"}));
    }
    wait_idle();
    EXPECT_EQ(log.count("+C5GREG not supported by the modem"), 2u) << log.dump();
    EXPECT_EQ(entity.priv().ps_reg_mode, 1);
}

} // namespace
} // namespace psreg_test
