// The cell-information task under test on the framework stand-in: the
// entity started for real, a requester task that triggers and fetches, a
// hand-driven modem manager (task 105) whose requests the test answers one
// by one, and the ePDG agent's test peer (704).  The supplicant's socket
// directory is private to the test and holds no supplicant unless the
// test starts one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "atcmd/atcmd_wire.h"
#include "entity/nwmngr.h"
#include "platform/peers/epdga_test_peer.h"
#include "tests/supplicant/wsl_test_env.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_task.h"

namespace cellinfo_test {

inline constexpr int32_t kRequesterTask = 950;

// The payload of a trigger 808.
struct trigger_payload {
    int32_t rat_type;
    int32_t serrial_no;
};

// A record that no reply can hold: what fetch() gives when no reply came.
nw_rat_cell_info_t unusable_record();

// An answer record to a command carrying priv_data; a text that fills the
// data field leaves it without a zero.
atcmd_rsp_t make_answer(uint64_t priv_data, std::string_view text, int32_t result = 0);

class CellInfoTaskTest : public ::testing::Test {
  protected:
    // Without the hand-driven modem manager, for a test that runs the host's.
    void use_hand_modem(bool on) { hand_modem_ = on; }
    void SetUp() override;
    void TearDown() override;

    // A trigger 808 from the requester.
    void trigger(int32_t rat_type, int32_t serrial_no);
    void trigger_bytes(std::span<const uint8_t> payload);
    // The record as a reply 810 to a request 809 shows it; unusable_record()
    // (and a test failure) when no reply comes.
    nw_rat_cell_info_t fetch();

    // The next AT command request the entity sent; its cmd reads "<none>"
    // (and the test fails) when none comes.
    atcmd_req_t next_command();
    // Answers req as the modem manager does: event 102 to task 802.
    void answer(const atcmd_req_t &req, std::string_view text, int32_t result = 0);
    void answer_with(uint64_t priv_data, std::string_view text, int32_t result = 0);
    void send_answer_bytes(std::span<const uint8_t> payload);
    // Answers req with text and fails the test unless the next command is next_cmd.
    atcmd_req_t answer_expecting(const atcmd_req_t &req, std::string_view text,
                                 const char *next_cmd);

    // Waits until no handler runs; then the number of live events and the
    // number of AT requests the modem received since the start.
    long live_events();
    size_t commands_received();

    // Stops the entity now (TearDown then has nothing to stop).
    void exit_entity();
    // Stops the hand-driven modem manager; sends to 105 are refused then.
    void stop_modem() { modem_->stop(); }

    // Stops the ePDG agent's peer; sends to 704 are refused then.
    void stop_epdga() { epdga_.reset(); }
    // Lines logged at the error level since the capture began or was cleared.
    size_t error_lines() const;

    epdga_test_peer &epdga() { return *epdga_; }
    nwmngr_test::PeerTask &requester() { return *requester_; }
    nwmngr_test::LogCapture &log() { return *log_; }
    const std::string &socket_dir() const { return dir_->path(); }

  private:
    std::unique_ptr<nwmngr_test::EventLeakCheck> leaks_;
    std::unique_ptr<wsl_test::temp_dir> dir_;
    std::unique_ptr<wsl_test::scoped_env> dir_env_;
    std::unique_ptr<nwmngr_test::LogCapture> log_;
    std::unique_ptr<nwmngr_test::PeerTask> modem_;
    std::unique_ptr<nwmngr_test::PeerTask> requester_;
    std::unique_ptr<epdga_test_peer> epdga_;
    nwmngr_entity_t entity_{};
    bool entity_started_ = false;
    bool hand_modem_ = true;
};

} // namespace cellinfo_test
