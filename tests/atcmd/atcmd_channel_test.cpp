// Both AT command forms end to end: a caller task on its own framework
// thread, the scripted modem manager as task 105, and the real queues
// between them.
#include "atcmd/atcmd_channel.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"
#include "tests/atcmd/caller_task.h"
#include "tests/support/peer_task.h"
#include "tests/support/scripted_modem.h"

namespace {

using namespace std::chrono_literals;
using nwmngr_test::CallerTask;
using nwmngr_test::EventPtr;
using nwmngr_test::kCallerTaskId;
using nwmngr_test::nwmngr_messages;
using nwmngr_test::PeerTask;
using nwmngr_test::scripted_answer;
using nwmngr_test::scripted_request;
using nwmngr_test::ScriptedModem;

// The channel's error lines; every other line it writes is debug.
char expected_level(const std::string &message) {
    // Matched at the start of the message only. A refused send, "NWMNGR cannot send ...", isn't in
    // this list and so is expected at debug level, although the call returns -2.
    for (const char *error : {"can't parse the string (", "NWMNGR no room for the answer to ",
                              "NWMNGR cannot make the request for "}) {
        if (message.starts_with(error))
            return 'E';
    }
    return 'D';
}

// The entity's messages among the lines, each checked for its level.
std::vector<std::string> levelled_messages(const std::vector<alog_line> &lines) {
    std::vector<std::string> messages;
    // Lines go through the filter one at a time, so that each message can still be paired with the
    // priority of its own line. Lines that yield no message are skipped without a level check.
    for (const alog_line &line : lines) {
        std::vector<std::string> one = nwmngr_messages({line});
        if (one.empty())
            continue;
        EXPECT_EQ(alog_prio_letter(line.prio), expected_level(one[0])) << one[0];
        messages.push_back(one[0]);
    }
    return messages;
}

// Runs a caller task for each test and checks that events balance out. Tests that want a modem
// call start_modem; the others find no task 105, and their sends are refused.
class AtChannel : public testing::Test {
  protected:
    void SetUp() override {
        // Baselines for TearDown. The counters belong to the whole process, so only the difference
        // across one test means anything.
        live_before_ = tafe_host_live_events();
        bad_before_ = tafe_host_bad_frees();
        ASSERT_TRUE(caller_.peer().ok());
    }

    // The order matters: both tasks are ended and the framework is idle before the counters are
    // read, or an event still on its way would look like a leak. Events a test holds in an
    // EventPtr are released earlier, when its body returns.
    void TearDown() override {
        caller_.peer().stop();
        modem_.reset();
        EXPECT_EQ(tafe_host_wait_idle(10000), 0);
        EXPECT_EQ(tafe_host_live_events(), live_before_) << "an event was leaked";
        EXPECT_EQ(tafe_host_bad_frees(), bad_before_) << "an event was freed twice";
    }

    ScriptedModem &start_modem() {
        modem_.emplace();
        EXPECT_TRUE(modem_->running());
        return *modem_;
    }

    // The blocking form on the caller task's thread, with its log lines.
    int32_t send_blocking(const char *cmd, char *rsp, int32_t rsp_size,
                          std::vector<std::string> *log = nullptr) {
        alog_capture_start();
        // The call has to run on the caller task's own thread, since that is where its answer
        // arrives; run hands over the function and gives back its result. The capture starts
        // before it, so the "send" line is included.
        int32_t r = caller_.run(
            [&](tafe_task_t *task) { return nwmngr_send_atcmd(task, cmd, rsp, rsp_size); });
        std::vector<std::string> messages = levelled_messages(alog_capture_take());
        // The levels have been checked by now even when the test passes no log.
        if (log != nullptr)
            *log = messages;
        return r;
    }

    // Returns once the send is done, so the log holds the sending side alone. An answer comes
    // later as an event, which the test fetches with wait_for.
    int32_t send_non_block(const char *cmd, uint64_t priv,
                           std::vector<std::string> *log = nullptr) {
        alog_capture_start();
        int32_t r = caller_.run(
            [&](tafe_task_t *task) { return nwmngr_send_atcmd_non_block(task, cmd, priv); });
        std::vector<std::string> messages = levelled_messages(alog_capture_take());
        if (log != nullptr)
            *log = messages;
        return r;
    }

    CallerTask caller_;
    // Optional, so that a test can run without a modem and TearDown can end it at a fixed point,
    // after the caller.
    std::optional<ScriptedModem> modem_;
    long live_before_ = 0;
    long bad_before_ = 0;
};

// --- the blocking form's answers ------------------------------------------

const char kCgregAnswer[] = "\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",7\r\n\r\nOK\r\n";
const char kCgregLine[] = "+CGREG: 2,1,\"1A2B\",\"01C3\",7";

// One scripted answer and what nwmngr_send_atcmd must make of it: its return value, the caller's
// buffer and the log.
struct blocking_case {
    const char *name;
    scripted_answer answer;
    int32_t rsp_size; // 0: no buffer
    int32_t result;
    std::optional<std::string> rsp; // nullopt: the buffer is untouched
    std::vector<std::string> log;   // after the "send" line
};

// These strings must stay above the table: objects in one source file are built in order of
// definition, and the table copies them.
const std::string kOk = "NWMNGR recv AT+CGREG? response OK";
const std::string kError = "NWMNGR recv AT+CGREG? response ERROR";
const std::string kFail = "NWMNGR recv AT+CGREG? response FAIL";

// The result is 0 for an answer with result 0, -1 for any other result, positive or negative, and
// -2 when the payload isn't exactly one atcmd_rsp_t long. The buffer is written only for 0. A size
// of 5 takes four characters and the zero, "+CGR"; a size of 1 takes just the zero. An answer
// without a registration line still succeeds, with an empty string and an extra error line.
const blocking_case kBlockingCases[] = {
    {.name = "ok_event",
     .answer = scripted_answer::ok(kCgregAnswer),
     .rsp_size = 64,
     .result = 0,
     .rsp = kCgregLine,
     .log = {kOk}},
    {.name = "ok_reply",
     .answer = scripted_answer::ok(kCgregAnswer).as_reply(),
     .rsp_size = 64,
     .result = 0,
     .rsp = kCgregLine,
     .log = {kOk}},
    {.name = "cgreg_wins_over_earlier_cereg",
     .answer = scripted_answer::ok("\r\n+CEREG: 1,\"00C3\"\r\n+CGREG: 5\r\nOK\r\n"),
     .rsp_size = 64,
     .result = 0,
     .rsp = "+CGREG: 5",
     .log = {kOk}},
    {.name = "cereg_alone",
     .answer = scripted_answer::ok("\r\n+CEREG: 1,\"00C3\"\r\nOK\r\n"),
     .rsp_size = 64,
     .result = 0,
     .rsp = "+CEREG: 1,\"00C3\"",
     .log = {kOk}},
    {.name = "ok_without_registration_line",
     .answer = scripted_answer::ok(),
     .rsp_size = 64,
     .result = 0,
     .rsp = "",
     .log = {kOk, "can't parse the string (\r\nOK\r\n)"}},
    {.name = "buffer_shorter_than_line",
     .answer = scripted_answer::ok(kCgregAnswer),
     .rsp_size = 5,
     .result = 0,
     .rsp = "+CGR",
     .log = {kOk}},
    {.name = "buffer_of_one_byte",
     .answer = scripted_answer::ok(kCgregAnswer),
     .rsp_size = 1,
     .result = 0,
     .rsp = "",
     .log = {kOk}},
    {.name = "no_buffer",
     .answer = scripted_answer::ok(kCgregAnswer),
     .rsp_size = 0,
     .result = 0,
     .rsp = std::nullopt,
     .log = {kOk}},
    {.name = "error",
     .answer = scripted_answer::error(),
     .rsp_size = 64,
     .result = -1,
     .rsp = std::nullopt,
     .log = {kError}},
    {.name = "error_negative_result",
     .answer = scripted_answer::ok(kCgregAnswer).with_result(-3),
     .rsp_size = 64,
     .result = -1,
     .rsp = std::nullopt,
     .log = {kError}},
    {.name = "error_reply",
     .answer = scripted_answer::error().as_reply(),
     .rsp_size = 64,
     .result = -1,
     .rsp = std::nullopt,
     .log = {kError}},
    {.name = "one_byte_short_ok",
     .answer = scripted_answer::ok(kCgregAnswer).with_payload_len(sizeof(atcmd_rsp_t) - 1),
     .rsp_size = 64,
     .result = -2,
     .rsp = std::nullopt,
     .log = {kFail}},
    {.name = "one_byte_short_error",
     .answer = scripted_answer::error().with_payload_len(sizeof(atcmd_rsp_t) - 1),
     .rsp_size = 64,
     .result = -2,
     .rsp = std::nullopt,
     .log = {kFail}},
    {.name = "one_byte_long_ok",
     .answer = scripted_answer::ok(kCgregAnswer).with_payload_len(sizeof(atcmd_rsp_t) + 1),
     .rsp_size = 64,
     .result = -2,
     .rsp = std::nullopt,
     .log = {kFail}},
    {.name = "one_byte_long_error",
     .answer = scripted_answer::error().with_payload_len(sizeof(atcmd_rsp_t) + 1),
     .rsp_size = 64,
     .result = -2,
     .rsp = std::nullopt,
     .log = {kFail}},
    {.name = "no_data",
     .answer = scripted_answer::ok().with_payload_len(0),
     .rsp_size = 64,
     .result = -2,
     .rsp = std::nullopt,
     .log = {kFail}},
};

// Takes the parameter through WithParamInterface because AtChannel already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class BlockingAnswer : public AtChannel, public testing::WithParamInterface<blocking_case> {};

TEST_P(BlockingAnswer, ResultBufferAndLog) {
    const blocking_case &c = GetParam();
    ScriptedModem &modem = start_modem();
    modem.push(c.answer);

    // Guard bytes past the given size show a write beyond it.
    char rsp[80];
    // 0x5A is positive as a char, so the comparisons with an int below hold whether char is signed
    // or not; a fill of 0xFF would not allow that.
    memset(rsp, 0x5A, sizeof(rsp));
    std::vector<std::string> log;
    // Size 0 in the table means a null buffer, which is a valid request for the result alone. A
    // real buffer with size 0 is refused before sending and has its own test.
    int32_t r = send_blocking("AT+CGREG?", c.rsp_size > 0 ? rsp : nullptr,
                              c.rsp_size > 0 ? c.rsp_size : 0, &log);

    EXPECT_EQ(r, c.result);
    if (c.rsp) {
        EXPECT_STREQ(rsp, c.rsp->c_str());
        // Also shows that the rest of the buffer isn't padded with zeros. For the 27 characters of
        // kCgregLine the zero sits at 27 and the check starts at 28.
        for (size_t i = c.rsp->size() + 1; i < sizeof(rsp); ++i) {
            ASSERT_EQ(rsp[i], 0x5A) << "write past the line's zero at " << i;
        }
    } else {
        for (size_t i = 0; i < sizeof(rsp); ++i) {
            ASSERT_EQ(rsp[i], 0x5A) << "buffer written at " << i;
        }
    }

    std::vector<std::string> expected_log = {"NWMNGR send AT+CGREG? to MDMNGR5"};
    expected_log.insert(expected_log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log, expected_log);

    // The request is the same whatever the answer was: full record length, priv_data 0, since the
    // blocking form takes no such value from its caller, and the reserved bytes all zero.
    ASSERT_EQ(modem.requests().size(), 1u);
    const scripted_request req = modem.requests()[0];
    EXPECT_EQ(req.len, sizeof(atcmd_req_t));
    EXPECT_EQ(req.cmd, "AT+CGREG?");
    EXPECT_EQ(req.priv_data, 0u);
    EXPECT_EQ(req.req_type, 5);
    EXPECT_EQ(req.sender, kCallerTaskId);
    static const uint8_t zeros[sizeof(req.raw.reserved)] = {};
    EXPECT_EQ(memcmp(req.raw.reserved, zeros, sizeof(zeros)), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, BlockingAnswer, testing::ValuesIn(kBlockingCases),
                         [](const testing::TestParamInfo<blocking_case> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(AtChannel, AnswerTextWithoutZeroIsReadWithinTheRecord) {
    ScriptedModem &modem = start_modem();
    // 4100 characters fill the data field; the peer sends no zero.
    std::string text = "+CGREG: 1," + std::string(sizeof(atcmd_rsp_t::data), 'A');
    // The text starts as 10 characters plus 4100 and is cut to 4100, so no byte of the data field
    // is left for a zero.
    text.resize(sizeof(atcmd_rsp_t::data));
    modem.push(scripted_answer::ok(text));

    // Larger than the data field, so that the record and not the caller's buffer sets the limit.
    // The reader gives up the field's last byte, which leaves 4099 characters.
    std::vector<char> rsp(8192, 'Z');
    EXPECT_EQ(send_blocking("AT+CGREG?", rsp.data(), static_cast<int32_t>(rsp.size())), 0);
    EXPECT_EQ(strlen(rsp.data()), sizeof(atcmd_rsp_t::data) - 1);
    EXPECT_EQ(std::string(rsp.data(), 10), "+CGREG: 1,");
}

TEST_F(AtChannel, LongCommandIsCutTo510Characters) {
    ScriptedModem &modem = start_modem();
    // Lengths on both sides of the limit: 509 and 510 go out whole, 511 and 600 both arrive as 510
    // characters. Length 0 is built apart, because len - 2 would wrap around in unsigned
    // arithmetic.
    for (size_t len : {0u, 509u, 510u, 511u, 600u}) {
        SCOPED_TRACE(len);
        const std::string cmd = len == 0 ? std::string() : "AT" + std::string(len - 2, 'X');
        const std::string sent = cmd.substr(0, 510);

        std::vector<std::string> log;
        ASSERT_EQ(send_blocking(cmd.c_str(), nullptr, 0, &log), 0);
        // Both log lines show the command as it was cut, not as the caller gave it.
        EXPECT_EQ(log, (std::vector<std::string>{"NWMNGR send " + sent + " to MDMNGR5",
                                                 "NWMNGR recv " + sent + " response OK"}));

        ASSERT_GE(send_non_block(cmd.c_str(), 0x1234, &log), 0);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], "NWMNGR send " + sent + " to MDMNGR5, priv_data = 0x1234");
        // Taken before the next round, whose blocking send waits for the same event identifier and
        // could otherwise end on this older answer.
        EventPtr answer = caller_.peer().wait_for(EVENT_MDMNGR_ATCMD_RSP);
        ASSERT_NE(answer, nullptr);

        std::vector<scripted_request> reqs = modem.requests();
        ASSERT_GE(reqs.size(), 2u);
        // The list of requests grows over the rounds; its last two are this round's blocking and
        // non-blocking sends, which must carry the same command field.
        for (const scripted_request &req : {reqs[reqs.size() - 2], reqs.back()}) {
            EXPECT_EQ(req.cmd, sent);
            // The check starts right after the command, so it covers the terminating zero and the
            // whole unused tail. For the 510-character commands those are the field's last six
            // bytes.
            for (size_t i = sent.size(); i < sizeof(req.raw.cmd); ++i) {
                ASSERT_EQ(req.raw.cmd[i], '\0') << "cmd field not zero at " << i;
            }
        }
    }
}

// A null command or a null task gives -2 in both forms, before anything is sent or written to the
// buffer. For a null command nothing is logged either.
TEST_F(AtChannel, NoCommandOrTaskSendsNothing) {
    ScriptedModem &modem = start_modem();
    char rsp[16] = "untouched";
    std::vector<std::string> log;
    EXPECT_EQ(send_blocking(nullptr, rsp, sizeof(rsp), &log), -2);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(send_non_block(nullptr, 7, &log), -2);
    EXPECT_TRUE(log.empty());
    // Without a task nothing can be sent or waited for.
    EXPECT_EQ(nwmngr_send_atcmd(nullptr, "AT+CGREG?", rsp, sizeof(rsp)), -2);
    EXPECT_EQ(nwmngr_send_atcmd_non_block(nullptr, "AT+CGREG?", 7), -2);
    EXPECT_STREQ(rsp, "untouched");
    // Lets a request that was sent by mistake reach the modem first, so that the empty list below
    // means something.
    EXPECT_EQ(tafe_host_wait_idle(10000), 0);
    EXPECT_TRUE(modem.requests().empty());
}

TEST_F(AtChannel, BufferWithoutRoomIsRefusedBeforeSending) {
    ScriptedModem &modem = start_modem();
    char rsp[4] = "abc";
    // A buffer with no usable size gives -2 with one error line and no "send" line, because the
    // size is checked before the request goes out. The modem therefore doesn't run a command whose
    // answer would have nowhere to go.
    for (int32_t size : {0, -1}) {
        std::vector<std::string> log;
        EXPECT_EQ(send_blocking("AT+CGREG?", rsp, size, &log), -2) << size;
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0],
                  "NWMNGR no room for the answer to AT+CGREG? (size " + std::to_string(size) + ")");
    }
    EXPECT_STREQ(rsp, "abc");
    EXPECT_EQ(tafe_host_wait_idle(10000), 0);
    EXPECT_TRUE(modem.requests().empty());
}

// --- refused sends: no task 105 -------------------------------------------

TEST_F(AtChannel, RefusedBlockingSendFreesTheRequest) {
    // The refusal depends on no task holding this identifier; a modem left running would answer
    // and change the result.
    ASSERT_EQ(tafe_host_task_running(TASK_ID_MDMNGR), 0);
    char rsp[16] = "untouched";
    std::vector<std::string> log;
    EXPECT_EQ(send_blocking("AT+CGREG?", rsp, sizeof(rsp), &log), -2);
    // The "send" line is written before the attempt, so it appears for a refused command too. The
    // -1 is what the framework's send gave; the caller gets -2.
    EXPECT_EQ(log, (std::vector<std::string>{"NWMNGR send AT+CGREG? to MDMNGR5",
                                             "NWMNGR cannot send AT+CGREG? to MDMNGR5 ret=-1"}));
    EXPECT_STREQ(rsp, "untouched");
    EXPECT_EQ(tafe_host_wait_idle(10000), 0);
    // With no receiver to take it over, the request still belongs to the sender, which has to free
    // it. The count back at its baseline shows that it did.
    EXPECT_EQ(tafe_host_live_events(), live_before_);
}

TEST_F(AtChannel, RefusedNonBlockingSendFreesTheRequestAndNoAnswerFollows) {
    ASSERT_EQ(tafe_host_task_running(TASK_ID_MDMNGR), 0);
    std::vector<std::string> log;
    // The return value is the only notice of a refused command, since no answer event follows it.
    // A caller that keeps state under its private data has to release it on this result.
    EXPECT_EQ(send_non_block("AT+ECSRA=3", 0x42, &log), -2);
    EXPECT_EQ(log, (std::vector<std::string>{"NWMNGR send AT+ECSRA=3 to MDMNGR5, priv_data = 0x42",
                                             "NWMNGR cannot send AT+ECSRA=3 to MDMNGR5 ret=-1"}));
    EXPECT_EQ(tafe_host_wait_idle(10000), 0);
    EXPECT_EQ(tafe_host_live_events(), live_before_);
    EXPECT_EQ(caller_.peer().pending(), 0u);
}

// A task that ran and was stopped refuses sends just as one that was never started.
TEST_F(AtChannel, ModemStoppedBeforeTheSendIsRefused) {
    ScriptedModem &modem = start_modem();
    modem.stop();
    EXPECT_EQ(send_blocking("AT+CGREG?", nullptr, 0), -2);
    EXPECT_EQ(send_non_block("AT+CGREG?", 1), -2);
    EXPECT_EQ(tafe_host_wait_idle(10000), 0);
    EXPECT_EQ(tafe_host_live_events(), live_before_);
}

// --- the non-blocking form ------------------------------------------------

TEST_F(AtChannel, NonBlockingAnswersCarryTheCallersPrivateData) {
    ScriptedModem &modem = start_modem();
    // Wide and extreme values show that all 64 bits come back, including 0, which is also what the
    // blocking form sends.
    const uint64_t privs[] = {0xDEADBEEFCAFEF00Dull, 0, 1, ~0ull};
    modem.push(scripted_answer::ok("\r\n+EOPS: 0,2,\"46000\",7\r\nOK\r\n"));
    modem.push(scripted_answer::error().as_reply());
    modem.push(scripted_answer::ok());
    modem.push(scripted_answer::ok("x").as_reply());

    // All four commands go out before an answer is read. The answers are then expected in sending
    // order, each with its own private value.
    for (uint64_t priv : privs) {
        EXPECT_GE(send_non_block("AT+EOPS=3,2;+EOPS?", priv), 0);
    }

    // The scripted error carries result 1, and the non-blocking form passes it on as it is, where
    // the blocking form would return -1.
    const int32_t results[] = {0, 1, 0, 0};
    // The text arrives whole, line breaks and final OK included; picking out the registration line
    // is done by the blocking form alone.
    const char *texts[] = {"\r\n+EOPS: 0,2,\"46000\",7\r\nOK\r\n", "\r\nERROR\r\n", "\r\nOK\r\n",
                           "x"};
    for (size_t i = 0; i < std::size(privs); ++i) {
        SCOPED_TRACE(i);
        EventPtr answer = caller_.peer().wait_for(EVENT_MDMNGR_ATCMD_RSP);
        ASSERT_NE(answer, nullptr);
        atcmd_rsp_t rsp;
        ASSERT_TRUE(nwmngr_test::event_record(answer.get(), &rsp));
        EXPECT_EQ(rsp.priv_data, privs[i]);
        EXPECT_EQ(rsp.result, results[i]);
        EXPECT_STREQ(rsp.data, texts[i]);
    }

    std::vector<scripted_request> reqs = modem.requests();
    ASSERT_EQ(reqs.size(), std::size(privs));
    for (size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].priv_data, privs[i]);
        EXPECT_EQ(reqs[i].req_type, 5);
        EXPECT_EQ(reqs[i].len, sizeof(atcmd_req_t));
        EXPECT_EQ(reqs[i].sender, kCallerTaskId);
    }
}

TEST_F(AtChannel, NonBlockingReturnsTheSendResultAtOnce) {
    ScriptedModem &modem = start_modem();
    // With the answer withheld, a result of 0 or more can only stand for the send itself, not for
    // the modem's reply.
    modem.push(scripted_answer::ok().dropped());
    EXPECT_GE(send_non_block("AT+EC2KCELL?", 9), 0);
    // Confirms that the command reached the modem, so that the missing event below isn't due to a
    // lost request.
    ASSERT_TRUE(modem.wait_requests(1));
    EXPECT_EQ(tafe_host_wait_idle(10000), 0);
    EXPECT_EQ(caller_.peer().pending(), 0u) << "a dropped answer produced an event";
}

// --- answers the blocking form does not expect ------------------------------

TEST_F(AtChannel, SecondAnswerReachesTheHandlerAfterwards) {
    ScriptedModem &modem = start_modem();
    modem.push(scripted_answer::ok(kCgregAnswer).twice());

    char rsp[64] = {};
    // The wait takes one answer and returns; it doesn't look for further copies.
    EXPECT_EQ(send_blocking("AT+CGREG?", rsp, sizeof(rsp)), 0);
    EXPECT_STREQ(rsp, kCgregLine);

    // The second copy is an ordinary event for the task's handler, which
    // owns and frees it like any other.
    EventPtr stray = caller_.peer().wait_for(EVENT_MDMNGR_ATCMD_RSP);
    EXPECT_NE(stray, nullptr);
}

TEST_F(AtChannel, OtherEventsDuringTheWaitAreLeftForTheHandler) {
    ScriptedModem &modem = start_modem();
    // Another entity's event reaches the caller ahead of the answer.  It is
    // shaped like an answer, so only its identifier tells it apart.
    constexpr uint32_t kOtherEvent = 9002;
    PeerTask other(4803);
    ASSERT_TRUE(other.ok());
    // Its text says 0,4 where the real answer says 2,1, so taking the wrong event would also show
    // in the buffer.
    const atcmd_rsp_t lookalike = nwmngr_encode_answer(0, 0, "\r\n+CGREG: 0,4\r\nOK\r\n");
    // The responder sends the other event before it returns the answer, which puts that event
    // first in the caller's queue.
    modem.set_responder([&](const std::string &) {
        EXPECT_GE(other.send(kCallerTaskId, kOtherEvent, nwmngr_test::record_bytes(lookalike)), 0);
        return scripted_answer::ok(kCgregAnswer);
    });

    char rsp[64] = {};
    EXPECT_EQ(send_blocking("AT+CGREG?", rsp, sizeof(rsp)), 0);
    EXPECT_STREQ(rsp, kCgregLine);
    EXPECT_NE(caller_.peer().wait_for(kOtherEvent), nullptr)
        << "the other event was taken by the wait";
}

TEST_F(AtChannel, DroppedAnswerEndsAsFailWhenTheTaskStops) {
    ScriptedModem &modem = start_modem();
    modem.push(scripted_answer::ok().dropped());

    alog_capture_start();
    // Posted and not run, because run would hold the test thread until a call that can't finish by
    // itself returns.
    std::future<int32_t> result = caller_.post(
        [](tafe_task_t *task) { return nwmngr_send_atcmd(task, "AT+CGREG?", nullptr, 0); });
    // The stop below must find the call waiting for its answer. Stopping the task earlier could
    // end it before the command was sent.
    ASSERT_TRUE(modem.wait_requests(1));
    // No time limit: only the end of the task frees it.
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
    caller_.peer().stop();
    // The 30 seconds only keep a hanging call from blocking the test here; ending the wait is the
    // work of stop.
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), -2);
    EXPECT_EQ(levelled_messages(alog_capture_take()),
              (std::vector<std::string>{"NWMNGR send AT+CGREG? to MDMNGR5",
                                        "NWMNGR recv AT+CGREG? response FAIL"}));
}

} // namespace
