/*
 * Surrounds the entity with test peers and drives its cell information task by events. A trigger
 * goes out from requester_, next_command() takes the AT command it causes from modem_, answer()
 * replies under the same private data, and fetch() can ask for the record at any step between. The
 * command helpers need the hand-driven modem: with hand_modem_ off, modem_ stays null.
 */
#include "tests/cellinfo/cell_info_fixture.h"

#include <string.h>

#include <algorithm>
#include <iostream>

#include "atcmd/atcmd_codec.h"
#include "base/nwmngr_ids.h"
#include "base/nwmngr_log.h"
#include "cellinfo/cell_info_task.h"
#include "platform/tafe/tafe_host.h"
#include "tests/support/event_ptr.h"

namespace cellinfo_test {

using nwmngr_test::EventPtr;
using nwmngr_test::record_bytes;

// Filled with one bits, so after a failed fetch the status matches none of the values 0 to 3 that
// a test may wait for.
nw_rat_cell_info_t unusable_record() {
    nw_rat_cell_info_t record;
    memset(&record, 0xff, sizeof(record));
    return record;
}

atcmd_rsp_t make_answer(uint64_t priv_data, std::string_view text, int32_t result) {
    return nwmngr_encode_answer(priv_data, result, text);
}

void CellInfoTaskTest::SetUp() {
    leaks_ = std::make_unique<nwmngr_test::EventLeakCheck>();
    dir_ = std::make_unique<wsl_test::temp_dir>();
    dir_env_ = std::make_unique<wsl_test::scoped_env>("NWMNGR_WIFI_SOCKET_DIR", dir_->path());
    log_ = std::make_unique<nwmngr_test::LogCapture>();
    // This global outlives a test: an operator 112 left by an earlier one would change the Wi-Fi
    // result.
    g_opid = -1;
    nwmngr_cell_info_reset();

    // When off, TASK_ID_MDMNGR stays free for a modem manager that a derived fixture starts
    // itself.
    if (hand_modem_) {
        modem_ = std::make_unique<nwmngr_test::PeerTask>(TASK_ID_MDMNGR);
        ASSERT_TRUE(modem_->ok());
    }
    requester_ = std::make_unique<nwmngr_test::PeerTask>(kRequesterTask);
    epdga_ = std::make_unique<epdga_test_peer>();
    ASSERT_TRUE(requester_->ok());
    ASSERT_TRUE(epdga_->ok());
    ASSERT_EQ(nwmngr_entity_init(&entity_, nullptr), &entity_);
    // Reached only when the ASSERTs above passed. TearDown runs after a failed SetUp too, and then
    // skips the exit.
    entity_started_ = true;
}

void CellInfoTaskTest::TearDown() {
    exit_entity();
    // What is still out with a command of a collection that never ended.
    nwmngr_cell_info_reset();
    epdga_.reset();
    requester_.reset();
    modem_.reset();
    // Null when a derived SetUp failed before it called this class's.
    if (leaks_ != nullptr)
        leaks_->verify();
    // Comes after verify() so that a failure recorded there also brings out the log.
    if (HasFailure() && log_ != nullptr)
        std::cerr << "log of the failed test:\n" << log_->dump();
    log_.reset();
    dir_env_.reset();
    dir_.reset();
    leaks_.reset();
}

// Clearing the flag lets a test end the entity itself; the call from TearDown then does nothing.
void CellInfoTaskTest::exit_entity() {
    if (entity_started_)
        nwmngr_entity_exit(&entity_);
    entity_started_ = false;
}

void CellInfoTaskTest::trigger(int32_t rat_type, int32_t serrial_no) {
    trigger_bytes(record_bytes(trigger_payload{rat_type, serrial_no}));
}

void CellInfoTaskTest::trigger_bytes(std::span<const uint8_t> payload) {
    // A failed ASSERT returns from this helper only, so the calling test goes on.
    ASSERT_GE(
        requester_->send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_TRIGGER_GET_CELL_INFO, payload), 0);
}

nw_rat_cell_info_t CellInfoTaskTest::fetch() {
    if (requester_->send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_GET_CELL_INFO) < 0) {
        ADD_FAILURE() << "request 809 refused";
        return unusable_record();
    }
    EventPtr reply = requester_->wait_for(EVENT_NWMNGR_GET_CELL_INFO_RSP);
    nw_rat_cell_info_t record;
    if (reply == nullptr || !nwmngr_test::event_record(reply.get(), &record)) {
        ADD_FAILURE() << "no reply 810 of 248 bytes";
        return unusable_record();
    }
    return record;
}

atcmd_req_t CellInfoTaskTest::next_command() {
    atcmd_req_t req{};
    EventPtr request = modem_->wait_for(EVENT_MDMNGR_ATCMD_REQ);
    if (request == nullptr || !nwmngr_test::event_record(request.get(), &req)) {
        ADD_FAILURE() << "no AT command request of 544 bytes";
        req = atcmd_req_t{};
        // Matches no real command, so a comparison after a failed wait fails with readable text.
        strcpy(req.cmd, "<none>");
    }
    return req;
}

void CellInfoTaskTest::answer(const atcmd_req_t &req, std::string_view text, int32_t result) {
    answer_with(req.priv_data, text, result);
}

// Taking priv_data apart from a request lets a test answer under a value that no current command
// carries.
void CellInfoTaskTest::answer_with(uint64_t priv_data, std::string_view text, int32_t result) {
    send_answer_bytes(record_bytes(make_answer(priv_data, text, result)));
}

void CellInfoTaskTest::send_answer_bytes(std::span<const uint8_t> payload) {
    // Sent from the requester, so answers still reach the entity when the
    // modem manager has been stopped.
    ASSERT_GE(requester_->send(TASK_ID_NWMNGR_CELL_INFO, EVENT_MDMNGR_ATCMD_RSP, payload), 0);
}

atcmd_req_t CellInfoTaskTest::answer_expecting(const atcmd_req_t &req, std::string_view text,
                                               const char *next_cmd) {
    answer(req, text);
    atcmd_req_t next = next_command();
    EXPECT_STREQ(next.cmd, next_cmd);
    return next;
}

size_t CellInfoTaskTest::error_lines() const {
    size_t n = 0;
    for (const alog_line &line : log_->lines())
        if (line.prio == android_log_prio[NWMNGR_LOG_LEVEL_ERROR])
            ++n;
    return n;
}

// Waits for idle first, since events still in transit would be counted as live.
long CellInfoTaskTest::live_events() {
    EXPECT_EQ(tafe_host_wait_idle(5000), 0);
    return tafe_host_live_events();
}

// Needs the hand-driven modem; the idle wait lets commands still on their way arrive before the
// count.
size_t CellInfoTaskTest::commands_received() {
    EXPECT_EQ(tafe_host_wait_idle(5000), 0);
    return modem_->count();
}

} // namespace cellinfo_test
