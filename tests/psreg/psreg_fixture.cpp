/*
 * Puts the device's properties into a known state, runs the entity under test, and turns listener
 * events back into comparable values. A test sets the device first, then starts the entity, sends
 * payloads from a peer and collects what the listener got. Collection waits for the tasks to
 * settle before it drains the queue, so a missing notification shows as a shorter list, not as a
 * race.
 */
#include "tests/psreg/psreg_fixture.h"

#include <string.h>

#include "atcmd/atcmd_codec.h"
#include "base/nwmngr_ids.h"
#include "platform/cutils/property_host.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/op_profile.h"
#include "tests/support/event_ptr.h"

namespace psreg_test {

void set_device(wfc_operator op, epdg support) {
    // Clearing first is what makes the unsupported case work: that branch sets nothing and relies
    // on the property being absent.
    clear_device();
    if (support == epdg::supported) {
        ASSERT_EQ(property_set("ro.ruv_epdg_support", "1"), 0);
    }
    ASSERT_EQ(property_set("persist.radio.ruv_dsbp_support", "1"), 0);
    ASSERT_EQ(property_set("persist.radio.sim.sbp", op == wfc_operator::yes ? "8" : "9"), 0);
}

void clear_device() {
    property_clear_all();
    nwmngr_op_profile_reset();
}

RunningEntity::RunningEntity() {
    if (nwmngr_entity_init(&entity_, nullptr) != &entity_) {
        ADD_FAILURE() << "nwmngr_entity_init failed";
        return;
    }
    priv_ = static_cast<nwmngr_priv_t *>(entity_.priv);
    if (!tafe_host_task_running(TASK_ID_NWMNGR)) {
        ADD_FAILURE() << "the main task does not run";
        // Only ok() turns false here; entity_.priv stays set, so the destructor still runs the
        // exit.
        priv_ = nullptr;
    }
}

RunningEntity::~RunningEntity() {
    if (entity_.priv != nullptr)
        nwmngr_entity_exit(&entity_);
}

std::vector<uint8_t> urc_payload(std::string_view text, bool terminated) {
    return nwmngr_encode_urc_bytes(text, 1, 7, terminated);
}

void wait_idle() {
    ASSERT_EQ(tafe_host_wait_idle(10000), 0) << "the tasks did not settle";
}

std::ostream &operator<<(std::ostream &os, const notification &n) {
    return os << "{\"" << n.line << "\", stat " << n.stat << ", wifi_state " << n.wifi_state << "}";
}

ps_reg_state_t notify_record(const notification &n) {
    ps_reg_state_t rec;
    // take_notifications compares whole records with memcmp, so padding and the unused tail of
    // raw_data must be zero too.
    memset(&rec, 0, sizeof(rec));
    rec.stat = n.stat;
    rec.wifi_state = n.wifi_state;
    // A longer line is cut, and the last byte keeps its zero from the memset.
    strncpy(rec.raw_data, n.line.c_str(), sizeof(rec.raw_data) - 1);
    return rec;
}

std::vector<EventPtr> take_all(PeerTask &peer) {
    wait_idle();
    std::vector<EventPtr> events;
    // A zero timeout is enough once the tasks are idle; an empty pointer ends the loop.
    while (EventPtr event = peer.next(std::chrono::milliseconds(0)))
        events.push_back(std::move(event));
    return events;
}

std::vector<notification> take_notifications(PeerTask &listener) {
    std::vector<notification> out;
    for (EventPtr &event : take_all(listener)) {
        EXPECT_EQ(event_get_id(event.get()), EVENT_NWMNGR_PS_REG_STATE_NOTIFY);
        EXPECT_EQ(tafe_event_sender(event.get()), TASK_ID_NWMNGR);
        ps_reg_state_t rec;
        if (!nwmngr_test::event_record(event.get(), &rec)) {
            ADD_FAILURE() << "an event 803 without a 188-byte record";
            continue;
        }
        notification n;
        n.line.assign(rec.raw_data, strnlen(rec.raw_data, sizeof(rec.raw_data)));
        n.stat = rec.stat;
        n.wifi_state = rec.wifi_state;
        // Rebuilt from the fields just read, so a stray byte after the line's zero, or a raw_data
        // with no zero at all, fails the comparison.
        const ps_reg_state_t golden = notify_record(n);
        EXPECT_EQ(memcmp(&rec, &golden, sizeof(rec)), 0)
            << "event 803 for " << n << " carries more than stat, wifi_state and the line";
        out.push_back(n);
    }
    return out;
}

void send_to_entity(PeerTask &peer, uint32_t event_id, const std::vector<uint8_t> &payload) {
    ASSERT_GE(peer.send(TASK_ID_NWMNGR, event_id, payload), 0)
        << "event " << event_id << " refused";
}

std::vector<uint8_t> u32_payload(uint32_t value) {
    std::vector<uint8_t> payload(sizeof(value));
    // The value travels in the host's own byte order.
    memcpy(payload.data(), &value, sizeof(value));
    return payload;
}

void PsregTest::SetUp() {
    clear_device();
}

void PsregTest::TearDown() {
    clear_device();
}

} // namespace psreg_test
