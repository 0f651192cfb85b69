// Every event the main task receives or makes is freed exactly once: over a
// run of every request, and when the listener, RU or the requester is gone
// and the framework refuses what the task sends.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"
#include "platform/tafe/tafe_host.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_modem.h"

namespace psreg_test {
namespace {

using nwmngr_test::EventLeakCheck;
using nwmngr_test::LogCapture;
using nwmngr_test::scripted_answer;
using nwmngr_test::ScriptedModem;

// The connected flag goes in byte 0 and the rest stays zero. The length has to be exactly
// WIFI_STATE_IND_LEN, because the main task turns away a Wi-Fi event of another length.
std::vector<uint8_t> wifi_payload(uint8_t connected) {
    std::vector<uint8_t> payload(WIFI_STATE_IND_LEN, 0);
    payload[0] = connected;
    return payload;
}

// Ignores the command, so a set command such as "AT+CGREG=1" gets the registration text with its
// OK, just as the read does.
scripted_answer registration_answer(const std::string &) {
    return scripted_answer::ok("+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2\r\n");
}

// Holds the modem's first answer until released, so the main task is busy
// while a test rearranges its peers.  Declared after the modem, it opens as
// it goes, before the modem stops; the responder shares its state.
class ModemGate {
  public:
    // The lambda holds its own reference to the state, which therefore lives as long as the modem
    // keeps the responder. held is set before the wait, and the wait releases the mutex so that
    // open() can take it. open is never reset, so commands after the release are answered at once.
    ScriptedModem::responder responder() {
        return [st = st_](const std::string &cmd) {
            std::unique_lock<std::mutex> lock(st->mu);
            st->held = true;
            st->cv.notify_all();
            st->cv.wait(lock, [&] { return st->open; });
            return registration_answer(cmd);
        };
    }
    // Gives false if no command reached the modem within 10 seconds. held stays true once set, so
    // a command that came before this call is not missed.
    bool wait_held() {
        std::unique_lock<std::mutex> lock(st_->mu);
        return st_->cv.wait_for(lock, std::chrono::seconds(10), [this] { return st_->held; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(st_->mu);
        st_->open = true;
        st_->cv.notify_all();
    }
    ModemGate() = default;
    // A copy would share st_, and its destructor would open the gate while the original still
    // needs it shut.
    ModemGate(const ModemGate &) = delete;
    ModemGate &operator=(const ModemGate &) = delete;
    // Covers a test that leaves early through a failed ASSERT: the responder waits without a time
    // limit, so a gate left shut would block the modem. Opening a second time changes nothing.
    ~ModemGate() { open(); }

  private:
    struct state {
        std::mutex mu;
        std::condition_variable cv;
        bool held = false;
        bool open = false;
    };
    std::shared_ptr<state> st_ = std::make_shared<state>();
};

using EventOwnership = PsregTest;

TEST_F(EventOwnership, EveryRequestFreesWhatItReceivesAndMakes) {
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    ScriptedModem modem;
    modem.set_responder(registration_answer);
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask ru(TASK_ID_RU);
    PeerTask requester(kRequesterTask);
    ASSERT_TRUE(listener.ok() && ru.ok() && requester.ok());
    {
        RunningEntity entity;
        ASSERT_TRUE(entity.ok());

        // The states set by one request carry over to the next, so the counts below hold for this
        // order only.
        send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(1));
        send_to_entity(requester, EVENT_WIFI_STATE_IND, wifi_payload(1));      // 99
        send_to_entity(requester, EVENT_NWMNGR_URC, urc_payload("+CGREG: 1")); // 98, line
        send_to_entity(requester, EVENT_NWMNGR_URC, urc_payload("+CEREG: 0")); // line, 99
        send_to_entity(requester, EVENT_NWMNGR_URC, urc_payload("+CEREG: 4")); // none
        send_to_entity(requester, EVENT_NWMNGR_URC, urc_payload("+CSQ: 1"));   // unknown
        send_to_entity(requester, EVENT_NWMNGR_URC, {1, 2});                   // too short
        send_to_entity(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(1));
        send_to_entity(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(0));
        // A mode above 1 is refused, but the requester still gets a reply, which makes this the
        // third answer to 801.
        send_to_entity(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(7));
        send_to_entity(requester, EVENT_NWMNGR_GET_PS_REG_STATE, {});
        send_to_entity(ru, EVENT_RU_NM_CGREG_REQ, {1});
        send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(0)); // 98
        send_to_entity(requester, EVENT_WIFI_STATE_IND, wifi_payload(0));
        send_to_entity(requester, EVENT_NWMNGR_TRIGGER_GET_CELL_INFO, {}); // no case
        send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, {1});       // wrong length

        wait_idle();
        // One notification for Wi-Fi, two for "+CGREG: 1", two for "+CEREG: 0" and one for data
        // off make 6. These counts need wait_idle() first, or events still queued would be
        // missing.
        EXPECT_EQ(take_all(listener).size(), 6u);
        // The data request of the wrong length gets no reply, which is why 807 comes twice and not
        // three times.
        EXPECT_EQ(take_all(requester).size(), 6u) << "807 twice, 801 thrice, 802 once";
        EXPECT_EQ(take_all(ru).size(), 1u);
    }
    // Checked after the inner block, so the entity is gone and whatever it still held at its end
    // counts as well.
    EXPECT_TRUE(leaks.verify());
}

TEST_F(EventOwnership, NotificationsToAnAbsentListenerAreFreed) {
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    LogCapture log;
    PeerTask requester(kRequesterTask);
    {
        RunningEntity entity;
        ASSERT_TRUE(entity.ok());
        // Guards the premise: with a listener running, the sends would succeed and the refusal
        // path would go untested.
        ASSERT_FALSE(tafe_host_task_running(TASK_ID_PS_REG_LISTENER));

        send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(1));
        EXPECT_NE(requester.wait_for(EVENT_NWMNGR_SET_DATA_STATE_RSP), nullptr);
        send_to_entity(requester, EVENT_WIFI_STATE_IND, wifi_payload(1));      // 99
        send_to_entity(requester, EVENT_NWMNGR_URC, urc_payload("+CGREG: 1")); // 98, line
        send_to_entity(requester, EVENT_NWMNGR_URC, urc_payload("+CGREG: 0")); // line, 99
        wait_idle();
        EXPECT_EQ(entity.priv().ps_state, 0) << "the state follows all the same";
    }
    // One refusal for Wi-Fi and two for each of the two codes: 1 + 2 + 2 = 5. The data request
    // alone causes none.
    EXPECT_EQ(log.count("cannot send event 803 to task 201 ret="), 5u) << log.dump();
    EXPECT_TRUE(leaks.verify());
}

TEST_F(EventOwnership, AnswerToAnAbsentRuIsFreed) {
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    LogCapture log;
    ScriptedModem modem;
    modem.set_responder(registration_answer);
    PeerTask requester(kRequesterTask);
    {
        RunningEntity entity;
        ASSERT_TRUE(entity.ok());
        ASSERT_FALSE(tafe_host_task_running(TASK_ID_RU));
        // Sent by the requester, yet the answer is addressed to RU. It is not routed back to the
        // sender, hence the zero count for the requester below.
        send_to_entity(requester, EVENT_RU_NM_CGREG_REQ, {1});
        wait_idle();
    }
    // Two reads and the command that restores the report mode. The absent RU is noticed only when
    // the answer is sent.
    EXPECT_EQ(modem.requests().size(), 3u);
    EXPECT_EQ(log.count("cannot send event 611 to task 602 ret="), 1u) << log.dump();
    EXPECT_EQ(requester.count(), 0u);
    EXPECT_TRUE(leaks.verify());
}

// The requester goes away while its requests wait behind one that holds the
// main task at the modem: each reply is refused and freed.
TEST_F(EventOwnership, RepliesToARequesterThatExitedAreFreed) {
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    LogCapture log;
    ScriptedModem modem;
    ModemGate gate;
    modem.set_responder(gate.responder());
    // The keeper stays alive to the end, so its reply shows that the held request itself completes
    // normally.
    PeerTask keeper(kSecondRequesterTask);
    PeerTask requester(kRequesterTask);
    {
        RunningEntity entity;
        ASSERT_TRUE(entity.ok());

        send_to_entity(keeper, EVENT_NWMNGR_GET_PS_REG_STATE, {});
        // The main task has to be stuck inside the keeper's request before the others are queued.
        // Otherwise it could answer some of them before the requester stops, and those replies
        // would not be refused.
        ASSERT_TRUE(gate.wait_held()) << "the main task never reached the modem";
        send_to_entity(requester, EVENT_NWMNGR_SET_PS_REG_STATE_MODE, u32_payload(0));
        send_to_entity(requester, EVENT_NWMNGR_GET_PS_REG_STATE, {});
        send_to_entity(requester, EVENT_NWMNGR_SET_DATA_STATE, u32_payload(1));
        // Stopping comes before opening the gate, so all three queued requests are handled with
        // their sender already gone.
        ASSERT_EQ(requester.stop(), 0);
        gate.open();

        EXPECT_NE(keeper.wait_for(EVENT_NWMNGR_GET_PS_REG_STATE), nullptr)
            << "the keeper's own reply";
        wait_idle();
        // Mode 0 sets ps_reg_mode to 1. A refused reply does not undo the work done for the
        // request.
        EXPECT_EQ(entity.priv().ps_reg_mode, 1) << "the requests were carried out";
        EXPECT_EQ(entity.priv().data_state, 1);
    }
    for (const char *refused :
         {"cannot send the reply to event 801 ret=", "cannot send the reply to event 802 ret=",
          "cannot send the reply to event 806 ret="})
        EXPECT_EQ(log.count(refused), 1u) << refused << "\n" << log.dump();
    EXPECT_TRUE(leaks.verify());
}

} // namespace
} // namespace psreg_test
