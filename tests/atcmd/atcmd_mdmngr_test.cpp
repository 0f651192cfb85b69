// The AT command channel against the host's modem manager (task 105) with
// its simulated modem: what the entity's tasks get for the commands they
// really send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atcmd/atcmd_channel.h"
#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/tafe/tafe_host.h"
#include "tests/atcmd/caller_task.h"
#include "tests/support/event_leak_check.h"

namespace {

using mdmngr::RegCode;
using nwmngr_test::CallerTask;
using nwmngr_test::EventPtr;

// Sending needs a task, so each command runs as a job on the thread of caller_, whose peer also
// queues the answers that come as events. Members are destroyed in reverse order: caller_, host_,
// then the modem_ that host_ was given, and leaks_ last.
class AtChannelWithModemManager : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(host_.started()) << "the modem manager did not start"; }

    // A null buffer with size 0 serves commands whose answer text is not wanted. After 30 seconds
    // without a result, run() records a failure and stops the task.
    int32_t blocking(const char *cmd, char *rsp, int32_t rsp_size) {
        return caller_.run(
            [&](tafe_task_t *task) { return nwmngr_send_atcmd(task, cmd, rsp, rsp_size); });
    }
    // Returns the result of the send, not the modem's verdict, which arrives later as an event
    // carrying priv.
    int32_t non_block(const char *cmd, uint64_t priv) {
        return caller_.run(
            [&](tafe_task_t *task) { return nwmngr_send_atcmd_non_block(task, cmd, priv); });
    }

    // Declared first: checked after the tasks below are gone.
    nwmngr_test::EventLeakCheck leaks_;
    mdmngr::SimModem modem_;
    mdmngr::MdmngrHost host_{modem_};
    CallerTask caller_;
};

TEST_F(AtChannelWithModemManager, BlockingReadGivesTheRegistrationLineOfEachMode) {
    struct {
        int mode;
        const char *line;
    } const cases[] = {
        {.mode = 0, .line = "+CGREG: 0,1"},
        {.mode = 1, .line = "+CGREG: 1,1"},
        {.mode = 2, .line = "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\""},
        {.mode = 3, .line = "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string set = "AT+CGREG=" + std::to_string(c.mode);
        // The mode stays set in the modem and comes back as the first number of the read below:
        // modes 0 and 1 end after the status, mode 2 adds four fields and mode 3 two more.
        EXPECT_EQ(blocking(set.c_str(), nullptr, 0), 0);
        char rsp[128] = {};
        EXPECT_EQ(blocking("AT+CGREG?", rsp, sizeof(rsp)), 0);
        EXPECT_STREQ(rsp, c.line);
    }
}

TEST_F(AtChannelWithModemManager, BlockingReadFollowsTheModemsState) {
    // Status 5 shows as the second number; the leading 2 is the mode the simulated modem starts
    // in, as this test sets none for CGREG.
    modem_.set_stat(RegCode::cgreg, 5);
    char rsp[128] = {};
    EXPECT_EQ(blocking("AT+CGREG?", rsp, sizeof(rsp)), 0);
    EXPECT_STREQ(rsp, "+CGREG: 2,5,\"1A2B\",\"01C3A1F0\",2,\"3F\"");

    // A compound line answers with the line of its read part.
    EXPECT_EQ(blocking("AT+CEREG=1;+CEREG?", rsp, sizeof(rsp)), 0);
    // Mode 1 was set by the first half of the line; the status is still 1 because 5 was set for
    // cgreg alone.
    EXPECT_STREQ(rsp, "+CEREG: 1,1");
}

TEST_F(AtChannelWithModemManager, ErrorsAreMinusOne) {
    char rsp[16] = "untouched";
    modem_.set_reject_mode3(RegCode::cgreg, true);
    EXPECT_EQ(blocking("AT+CGREG=3", nullptr, 0), -1);
    EXPECT_EQ(blocking("AT+NOSUCHCOMMAND", rsp, sizeof(rsp)), -1);
    modem_.fail_next("AT+CGREG?", 1, "+CME ERROR: 30");
    EXPECT_EQ(blocking("AT+CGREG?", rsp, sizeof(rsp)), -1);
    EXPECT_STREQ(rsp, "untouched");
    // The refused AT+CGREG=3 left the starting mode 2 in place.
    EXPECT_EQ(modem_.report_mode(RegCode::cgreg), 2);
}

TEST_F(AtChannelWithModemManager, NonBlockingAnswersComeAsEventsWithTheirPrivateData) {
    struct {
        const char *cmd;
        // Must come back unchanged; a value above 32 bits and one with all 64 bits set would show
        // a cut.
        uint64_t priv;
        int32_t result;
        const char *text;
    } const cases[] = {
        {.cmd = "AT+EOPS=3,2;+EOPS?",
         .priv = 0x7f0000001000ull,
         .result = 0,
         .text = "+EOPS: 0,2,\"46692\",7\r\n"},
        {.cmd = "AT+CGREG=3;+CGREG?",
         .priv = 2,
         .result = 0,
         .text = "+CGREG: 3,1,\"1A2B\",\"01C3A1F0\",2,\"3F\",0,0\r\n"},
        {.cmd = "AT+ECSRA=3", .priv = 3, .result = 0, .text = "+ECSRA: 4\r\n"},
        {.cmd = "AT+EC2KCELL?",
         .priv = ~0ull,
         .result = 0,
         .text = "+EC2KCELL: 1,13824,65535,1,4660,00A8C0FF000000000000000000A1B2C3,123,283\r\n"},
        {.cmd = "AT+NOSUCHCOMMAND", .priv = 0, .result = 1, .text = ""},
    };
    // Even the unknown command is accepted here; its failure shows only as result 1 in its event.
    for (const auto &c : cases)
        EXPECT_GE(non_block(c.cmd, c.priv), 0) << c.cmd;

    // One at a time in arrival order, so the answers come in that order.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        EventPtr answer = caller_.peer().wait_for(EVENT_MDMNGR_ATCMD_RSP);
        ASSERT_NE(answer, nullptr);
        atcmd_rsp_t rsp;
        ASSERT_TRUE(nwmngr_test::event_record(answer.get(), &rsp));
        EXPECT_EQ(rsp.priv_data, c.priv);
        EXPECT_EQ(rsp.result, c.result);
        EXPECT_STREQ(rsp.data, c.text);
    }
}

TEST_F(AtChannelWithModemManager, DroppedNonBlockingAnswerLeavesTheNextOneAlone) {
    // The modem receives AT+ECSRA=3 but its answer is lost, and the second command must still get
    // its own.
    modem_.drop_next("AT+ECSRA");
    EXPECT_GE(non_block("AT+ECSRA=3", 1), 0);
    EXPECT_GE(non_block("AT+EC2KCELL?", 2), 0);

    EventPtr answer = caller_.peer().wait_for(EVENT_MDMNGR_ATCMD_RSP);
    ASSERT_NE(answer, nullptr);
    atcmd_rsp_t rsp;
    ASSERT_TRUE(nwmngr_test::event_record(answer.get(), &rsp));
    EXPECT_EQ(rsp.priv_data, 2u);
    // Counting before the tasks are idle could miss a late event for the first command.
    EXPECT_EQ(tafe_host_wait_idle(10000), 0);
    EXPECT_EQ(caller_.peer().pending(), 0u);
    EXPECT_EQ(modem_.commands(), (std::vector<std::string>{"AT+ECSRA=3", "AT+EC2KCELL?"}));
}

} // namespace
