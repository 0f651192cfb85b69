// What the registration tests share: a running entity on a real descriptor,
// the device's properties, code events as the AT manager delivers them, and
// the listener's notifications read back as records.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "entity/nwmngr.h"
#include "psreg/ps_reg_wire.h"
#include "tests/support/peer_task.h"

namespace psreg_test {

using nwmngr_test::EventPtr;
using nwmngr_test::PeerTask;

// Peers of the tests; none is a task of the stack.
inline constexpr int32_t kRequesterTask = 901;
inline constexpr int32_t kCodeSourceTask = 902;
inline constexpr int32_t kSecondRequesterTask = 903;

// The operator profile: persist.radio.sim.sbp 8 is a Wi-Fi-calling operator,
// 9 is not; ePDG support from ro.ruv_epdg_support.
enum class wfc_operator {
    yes,
    no
};
enum class epdg {
    supported,
    unsupported
};
void set_device(wfc_operator op, epdg support = epdg::supported);
void clear_device();

// nwmngr_entity_init on a descriptor of the test's own; exit at the end.
class RunningEntity {
  public:
    RunningEntity();
    ~RunningEntity();
    RunningEntity(const RunningEntity &) = delete;
    RunningEntity &operator=(const RunningEntity &) = delete;

    bool ok() const { return priv_ != nullptr; }
    nwmngr_priv_t &priv() { return *priv_; }

  private:
    nwmngr_entity_t entity_{};
    nwmngr_priv_t *priv_ = nullptr;
};

// The payload of event 104: {text_len, mode, seq} and the text, with its zero
// unless terminated is false.
std::vector<uint8_t> urc_payload(std::string_view text, bool terminated = true);

// Waits until every task is done with what it was sent; fails the test if
// that takes more than a few seconds.
void wait_idle();

// One event 803 as the listener got it.
struct notification {
    std::string line;
    int32_t stat = 0;
    int32_t wifi_state = 0;
    bool operator==(const notification &) const = default;
};
std::ostream &operator<<(std::ostream &os, const notification &n);

// The record an event 803 must carry for n: everything else zero.
ps_reg_state_t notify_record(const notification &n);

// After the entity is idle: every event the listener has received, in order.
// Each must be an 803 whose record is exactly notify_record of its fields.
std::vector<notification> take_notifications(PeerTask &listener);

// The events queued at peer after the entity is idle, in order.
std::vector<EventPtr> take_all(PeerTask &peer);

// Sends a request from peer to the main task; ASSERT-style failure if refused.
void send_to_entity(PeerTask &peer, uint32_t event_id, const std::vector<uint8_t> &payload);
std::vector<uint8_t> u32_payload(uint32_t value);

// Resets the property store and the cached ePDG flag around each test.
class PsregTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace psreg_test
