// Task 105 through the framework's own threads, with the simulated modem:
// answers as replies with their private data, code delivery by
// subscription mode, dropped and delayed answers, malformed requests.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "atcmd/at_split.h"
#include "atcmd/atcmd_codec.h"
#include "base/nwmngr_ids.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_task.h"

namespace {

using mdmngr::RegCode;
using mdmngr::SimModem;
using nwmngr_test::EventLeakCheck;
using nwmngr_test::EventPtr;
using nwmngr_test::PeerTask;
using namespace std::chrono_literals;

constexpr int32_t kPeer = 950;
constexpr int32_t kOtherPeer = 951;
constexpr uint32_t kCodeEvent = 104;
constexpr uint32_t kCodeEvent4 = 1104;

// Copies the record into a vector that owns its bytes, so the result stays valid after req, often
// a temporary as in request_bytes, is gone.
std::vector<uint8_t> bytes_of(const atcmd_req_t &req) {
    const std::span<const uint8_t> bytes = nwmngr_test::record_bytes(req);
    return {bytes.begin(), bytes.end()};
}

// The encoder takes a zero-terminated string and a string_view need not end in one, hence the
// std::string copy, which lives until the whole expression is done.
std::vector<uint8_t> request_bytes(std::string_view cmd, uint64_t priv) {
    return bytes_of(nwmngr_encode_request(std::string(cmd).c_str(), priv));
}

// Holds its own copy of the text, so a test can go on comparing it after take_answer has returned
// and the event it came from is gone.
struct Answer {
    uint64_t priv_data;
    int32_t result;
    std::string data;
};

// Takes the next answer and checks that it has the form of one: a reply
// from 105 with id 102 and exactly 4112 bytes, zero after the text.
std::optional<Answer> take_answer(PeerTask &peer, std::chrono::milliseconds timeout = 5s) {
    // A timeout records no failure here and only gives nullopt; callers assert on the result, or
    // they would read an empty optional.
    EventPtr ev = peer.wait_for(EVENT_MDMNGR_ATCMD_RSP, timeout);
    if (ev == nullptr)
        return std::nullopt;
    EXPECT_EQ(tafe_event_is_reply(ev.get()), 1);
    EXPECT_EQ(tafe_event_sender(ev.get()), TASK_ID_MDMNGR);
    size_t len = 0;
    const void *data = event_get_data(ev.get(), &len);
    EXPECT_EQ(len, sizeof(atcmd_rsp_t));
    // The EXPECT above notes a wrong length but lets the code run on, so this check is what keeps
    // the view and the memcmp below from reading a payload of another size.
    if (data == nullptr || len != sizeof(atcmd_rsp_t))
        return std::nullopt;
    const atcmd_rsp_view_t rsp = nwmngr_answer_from_payload(data, len);
    // Those of the answer made again from what was read: a zero ends the
    // text inside the field and only zeros follow it.
    const atcmd_rsp_t again = nwmngr_encode_answer(rsp.priv_data, rsp.result, rsp.text);
    EXPECT_EQ(std::memcmp(data, &again, sizeof again), 0) << "bytes after the text are not zero";
    return Answer{rsp.priv_data, rsp.result, std::string(rsp.text)};
}

struct Code {
    uint32_t mode, seq;
    std::string text;
};

// Takes the next code event of id and checks its length: header, text, zero.
std::optional<Code> take_code(PeerTask &peer, uint32_t id, std::chrono::milliseconds timeout = 5s) {
    EventPtr ev = peer.wait_for(id, timeout);
    if (ev == nullptr)
        return std::nullopt;
    EXPECT_EQ(tafe_event_is_reply(ev.get()), 0);
    EXPECT_EQ(tafe_event_sender(ev.get()), TASK_ID_MDMNGR);
    size_t len = 0;
    const void *data = event_get_data(ev.get(), &len);
    const std::optional<atcmd_urc_view_t> code = nwmngr_urc_from_payload(data, len);
    // A malformed event is recorded as a failure at once, which tells it apart from a timeout:
    // both return nullopt, but a timeout adds no failure here.
    if (!code) {
        ADD_FAILURE() << "code event of " << len << " bytes";
        return std::nullopt;
    }
    // Those of the code made again from what was read: text_len counts the
    // text, and its zero ends the payload.
    atcmd_urc_t again;
    const size_t again_len = nwmngr_encode_urc(again, code->text, code->mode, code->seq);
    EXPECT_EQ(len, again_len);
    // Comparing the smaller of the two lengths keeps memcmp inside both buffers when the length
    // check above has already failed.
    EXPECT_EQ(std::memcmp(data, &again, std::min(len, again_len)), 0)
        << "text_len, text or zero not as the text read";
    return Code{code->mode, code->seq, std::string(code->text)};
}

// Sending a request only queues it, so tests that act while a command is held must first see it in
// the modem's log. Polls 5000 times at 1 ms, about five seconds at least. The ASSERT ends this
// function alone; the calling test goes on after a failure.
void wait_until_received(const SimModem &sim, size_t count) {
    for (int i = 0; i < 5000 && sim.commands().size() < count; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(sim.commands().size(), count) << "the modem never got the command";
}

TEST(MdmngrTask, AnswersEachCommandAsAReplyCarryingItsPrivateData) {
    // Declared first in each test so that it is destroyed last, after the host and the peers have
    // let go of their events.
    EventLeakCheck leaks;
    SimModem sim;
    // The host works on sim by reference and is declared after it, so it is destroyed before the
    // modem is.
    mdmngr::MdmngrHost host(sim);
    ASSERT_TRUE(host.started());
    PeerTask peer(kPeer);
    ASSERT_TRUE(peer.ok());

    // The modem takes mode 3 for +CEREG by default, so the error in the last case comes from this
    // knob alone. The text "+CME ERROR: 30" does not reach the requester: the answer has result 1
    // and empty data.
    sim.fail_next("AT+CEREG=3", 1, "+CME ERROR: 30");
    struct Case {
        const char *cmd;
        uint64_t priv;
        int32_t result;
        const char *data;
    };
    // The cases share one modem and depend on their order: the second sets +CGREG to mode 1, so
    // the third reads the short "+CGREG: 1,1" where the first got the location too. Each response
    // line ends in CR LF and the final OK is left out. The private data includes 0 and all ones,
    // the ends of its range.
    const Case cases[] = {
        {.cmd = "AT+CGREG?",
         .priv = 0,
         .result = 0,
         .data = "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"\r\n"},
        {.cmd = "AT+CGREG=1", .priv = 0xDEADBEEFCAFEF00Dull, .result = 0, .data = ""},
        {.cmd = "AT+CGREG?;+CEREG?",
         .priv = 0xFFFFFFFFFFFFFFFFull,
         .result = 0,
         .data = "+CGREG: 1,1\r\n+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7\r\n"},
        {.cmd = "AT+FOO", .priv = 7, .result = 1, .data = ""},
        {.cmd = "AT+CEREG=3", .priv = 8, .result = 1, .data = ""},
    };
    for (const auto &c : cases) {
        ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes(c.cmd, c.priv)),
                  0);
        auto a = take_answer(peer);
        ASSERT_TRUE(a) << c.cmd;
        EXPECT_EQ(a->priv_data, c.priv) << c.cmd;
        EXPECT_EQ(a->result, c.result) << c.cmd;
        EXPECT_EQ(a->data, c.data) << c.cmd;
    }
    const std::vector<std::string> expected = {"AT+CGREG?", "AT+CGREG=1", "AT+CGREG?;+CEREG?",
                                               "AT+FOO", "AT+CEREG=3"};
    // Commands that fail are logged as well, AT+FOO and the refused AT+CEREG=3 among them, and a
    // line of two commands is one entry.
    EXPECT_EQ(sim.commands(), expected);
}

// The entity's readers take fields at fixed places behind the prefix; the
// answers' data form must put them there.
TEST(MdmngrTask, AnswerTextsReadAtTheEntitysFixedPlaces) {
    EventLeakCheck leaks;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    PeerTask peer(kPeer);
    // ASSERT macros return void and cannot be used in a lambda that returns a string, so failures
    // are recorded with EXPECT and a missing answer gives an empty text.
    auto ask = [&](const char *cmd) {
        EXPECT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes(cmd, 1)), 0);
        auto a = take_answer(peer);
        EXPECT_TRUE(a && a->result == 0) << cmd;
        return a ? a->data : std::string();
    };
    char *argv[8] = {};
    std::string text = ask("AT+EOPS=3,2;+EOPS?");
    // 7 is the length of "+EOPS: ". The line has four fields, 0,2,"46692",7, but the limit of 3
    // caps the count, and the third field comes out without its quotes.
    ASSERT_EQ(nwmngr_split_argv(text.data() + 7, 3, argv), 3);
    EXPECT_STREQ(argv[2], "46692");

    text = ask("AT+CGREG=3;+CGREG?");
    // Mode 3 is asked for because it gives all eight fields: n, stat, lac, ci, act, rac, cause
    // type and cause. 8 is the length of "+CGREG: ".
    ASSERT_EQ(nwmngr_split_argv(text.data() + 8, 8, argv), 8);
    EXPECT_STREQ(argv[2], "1A2B");
    EXPECT_STREQ(argv[3], "01C3A1F0");

    text = ask("AT+ECSRA=3");
    // A leading CR LF would shift the text by two, and the number would no longer stand at offset
    // 8, right after "+ECSRA: ". strtoul stops at the CR that ends the line.
    ASSERT_NE(text.substr(0, 2), "\r\n");
    EXPECT_EQ(std::strtoul(text.c_str() + 8, nullptr, 10), 4u);

    text = ask("AT+EC2KCELL?");
    // 11 is the length of "+EC2KCELL: ". The eighth field is the last on its line, so argv[7]
    // being exactly "283" also shows that the CR LF does not stay on it.
    ASSERT_EQ(nwmngr_split_argv(text.data() + 11, 8, argv), 8);
    EXPECT_EQ(std::strtoul(argv[0], nullptr, 10), 1u);
    EXPECT_STREQ(argv[7], "283");
}

TEST(MdmngrTask, AnswersGoToTheirOwnSendersUnderLoad) {
    EventLeakCheck leaks;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    PeerTask a(kPeer), b(kOtherPeer);
    constexpr int kEach = 200;
    // Two threads send at the same time, so requests of both peers mix in the task's queue. Send
    // results are not checked here; a lost request shows up below as a missing answer.
    std::thread ta([&] {
        for (int i = 0; i < kEach; ++i)
            a.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT+CGREG?", 0xA000 + i));
    });
    std::thread tb([&] {
        for (int i = 0; i < kEach; ++i)
            b.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT+CEREG?", 0xB000 + i));
    });
    ta.join();
    tb.join();
    // The private data must count up without a gap, 0xA000 to 0xA0C7 for one peer and 0xB000 to
    // 0xB0C7 for the other. The ranges do not meet, so an answer to the wrong peer or out of order
    // fails at once.
    for (int i = 0; i < kEach; ++i) {
        auto x = take_answer(a);
        auto y = take_answer(b);
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->priv_data, 0xA000u + i);
        EXPECT_EQ(x->data.substr(0, 7), "+CGREG:");
        EXPECT_EQ(y->priv_data, 0xB000u + i);
        EXPECT_EQ(y->data.substr(0, 7), "+CEREG:");
    }
}

TEST(MdmngrTask, CodesReachTheirSubscribersWithTheirLength) {
    EventLeakCheck leaks;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    PeerTask cgreg(kPeer), cereg(kOtherPeer);
    ASSERT_EQ(tafe_atmngr_subscribe_urc(cgreg.task(), "+CGREG", kCodeEvent, 1), 0);
    ASSERT_EQ(tafe_atmngr_subscribe_urc(cereg.task(), "+CEREG", kCodeEvent, 1), 0);

    // Both codes are in mode 2 by default, so they carry the location. A code has no leading mode
    // number, unlike the answer to a read: "+CEREG: 2,..." here means stat 2.
    sim.set_stat(RegCode::cereg, 2);
    sim.set_stat(RegCode::cgreg, 5);
    auto c1 = take_code(cereg, kCodeEvent);
    auto c2 = take_code(cgreg, kCodeEvent);
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(c1->text, "+CEREG: 2,\"2B3C\",\"0A1B2C3D\",7");
    EXPECT_EQ(c1->mode, 1u);
    EXPECT_EQ(c2->text, "+CGREG: 5,\"1A2B\",\"01C3A1F0\",2,\"3F\"");
    // The sequence number is shared by the subscribers and not kept for each, so the second code
    // follows on from the first although another task gets it.
    EXPECT_EQ(c2->seq, c1->seq + 1);

    // Injected lines go the same way; one nobody subscribed goes nowhere.
    EXPECT_EQ(mdmngr::mdmngr_host_inject_urc("+CGREG: 0"), 1);
    // The result tells whether a subscriber matched: 1 for the lines before and after this one, 0
    // here.
    EXPECT_EQ(mdmngr::mdmngr_host_inject_urc("+CGEV: NW DETACH"), 0);
    EXPECT_EQ(mdmngr::mdmngr_host_inject_urc("+CGREGX: 1"), 1) << "a prefix matches a longer name";
    auto c3 = take_code(cgreg, kCodeEvent);
    ASSERT_TRUE(c3);
    EXPECT_EQ(c3->text, "+CGREG: 0");
    EXPECT_EQ(c3->seq, c2->seq + 1);
    EXPECT_EQ(take_code(cgreg, kCodeEvent)->text, "+CGREGX: 1");

    // A text longer than the record's text is cut, and the length says so.
    const std::string longer = "+CGREG: " + std::string(3000, '7');
    EXPECT_EQ(mdmngr::mdmngr_host_inject_urc(longer), 1);
    auto cut = take_code(cgreg, kCodeEvent);
    ASSERT_TRUE(cut);
    // 8 characters of prefix and 3000 digits do not fit; one byte of the field is kept for the
    // closing zero, so ATCMD_URC_TEXT_MAX - 1 characters arrive.
    EXPECT_EQ(cut->text, longer.substr(0, ATCMD_URC_TEXT_MAX - 1));

    // Lets the framework finish first, so that a stray extra code would already be in a queue when
    // pending() is read.
    tafe_host_wait_idle(5000);
    EXPECT_EQ(cgreg.pending(), 0u);
    EXPECT_EQ(cereg.pending(), 0u);
}

TEST(MdmngrTask, ModeFourAlsoTakesResponseLinesModeOneDoesNot) {
    EventLeakCheck leaks;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    // The request comes from a third task, so what mode4 receives can only be due to its
    // subscription and not to its being the requester.
    PeerTask mode1(kPeer), mode4(kOtherPeer), requester(952);
    ASSERT_EQ(tafe_atmngr_subscribe_urc(mode1.task(), "+CGREG", kCodeEvent, 1), 0);
    ASSERT_EQ(tafe_atmngr_subscribe_urc(mode4.task(), "+CGREG", kCodeEvent4, 4), 0);

    ASSERT_GE(requester.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT+CGREG?", 3)),
              0);
    auto a = take_answer(requester);
    ASSERT_TRUE(a);
    auto in_response = take_code(mode4, kCodeEvent4);
    ASSERT_TRUE(in_response);
    // The response line arrives in the form of a read, with the mode in front of stat, and without
    // the CR LF that the answer's data has.
    EXPECT_EQ(in_response->text, "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"");
    EXPECT_EQ(in_response->mode, 4u);

    // After the answer: a real code.  It is mode 1's first event.
    sim.set_stat(RegCode::cgreg, 0);
    auto first = take_code(mode1, kCodeEvent);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "+CGREG: 0,\"1A2B\",\"01C3A1F0\",2,\"3F\"");
    EXPECT_EQ(first->mode, 1u);
    auto also = take_code(mode4, kCodeEvent4);
    ASSERT_TRUE(also);
    EXPECT_EQ(also->text, first->text);
    // One code delivered to two subscribers keeps one sequence number.
    EXPECT_EQ(also->seq, first->seq);
    tafe_host_wait_idle(5000);
    // count() takes in events already fetched, so 1 means that the code above is all mode1 got and
    // the response line did not reach it.
    EXPECT_EQ(mode1.count(), 1u);
}

TEST(MdmngrTask, DroppedAnswerNeverComes) {
    EventLeakCheck leaks;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    PeerTask peer(kPeer);
    // The knob matches by prefix, so the plain "AT" sent second does not use it up and is
    // answered.
    sim.drop_next("AT+CGREG?");
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT+CGREG?", 1)), 0);
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT", 2)), 0);
    // Commands run in order, so the second answer means the first is gone.
    auto a = take_answer(peer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->priv_data, 2u);
    tafe_host_wait_idle(5000);
    EXPECT_EQ(peer.count(), 1u);
}

TEST(MdmngrTask, DelayedAnswerDoesNotHoldCodesBack) {
    EventLeakCheck leaks;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    PeerTask peer(kPeer);
    ASSERT_EQ(tafe_atmngr_subscribe_urc(peer.task(), "+CGREG", kCodeEvent, 1), 0);
    // An hour outlasts the test, so the answer can arrive only through release_delayed() below.
    sim.delay_next("AT+CEREG?", 1h);
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT+CEREG?", 9)), 0);
    // Without this wait the state could change before the modem holds the command, and the test
    // would show nothing about codes during a held answer.
    wait_until_received(sim, 1);

    sim.set_stat(RegCode::cgreg, 5);
    auto code = take_code(peer, kCodeEvent);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text.substr(0, 9), "+CGREG: 5");
    EXPECT_EQ(peer.wait_for(EVENT_MDMNGR_ATCMD_RSP, 0ms), nullptr) << "the answer is still held";

    sim.release_delayed();
    auto a = take_answer(peer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->priv_data, 9u);
    EXPECT_EQ(a->result, 0);
    EXPECT_EQ(a->data, "+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7\r\n");
}

TEST(MdmngrTask, AnswerPastTheTimeLimitIsAnErrorAndTheNextCommandRuns) {
    EventLeakCheck leaks;
    SimModem::Config config;
    config.command_timeout = 200ms;
    SimModem sim(config);
    mdmngr::MdmngrHost host(sim);
    PeerTask peer(kPeer);
    sim.delay_next("AT+CGREG?", 1h);
    // Both requests are queued before the first runs out of its 200 ms. The first is answered with
    // result 1 and no data but still with its private data, and the hour-long delay does not hold
    // up the second.
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT+CGREG?", 1)), 0);
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT+CEREG?", 2)), 0);
    auto late = take_answer(peer);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->priv_data, 1u);
    EXPECT_EQ(late->result, 1);
    EXPECT_EQ(late->data, "");
    auto next = take_answer(peer);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->priv_data, 2u);
    EXPECT_EQ(next->result, 0);
}

TEST(MdmngrTask, MalformedRequestsAreAnsweredWithAnErrorAndNotRun) {
    EventLeakCheck leaks;
    nwmngr_test::LogCapture log;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    PeerTask peer(kPeer);

    // A well-formed request is 544 bytes, so one byte less or more gives the 543 and 545 of the
    // cases. Were any of the AT+CGREG=0 variants run, the mode would drop from 2 to 0, which is
    // checked at the end.
    auto good = request_bytes("AT+CGREG=0", 0x1122334455667788ull);
    const std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer(good.size() + 1, 0);
    std::copy(good.begin(), good.end(), longer.begin());
    std::vector<uint8_t> tiny = {1, 2, 3, 4};
    atcmd_req_t filled = nwmngr_encode_request("AT+CGREG=0", 0x1122334455667788ull);
    // Fills the last byte of the field too, so no zero ends the command inside it.
    std::memset(filled.cmd, 'A', sizeof filled.cmd);
    const std::vector<uint8_t> unterminated = bytes_of(filled);
    // The modem would take the carriage return as the end of a command line, so one request could
    // carry a second command behind the first.
    auto two_commands = request_bytes("AT\rAT+CGREG=0", 0x1122334455667788ull);
    auto empty = request_bytes("", 0x1122334455667788ull);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        uint64_t priv;
    };
    // The private data comes back even from a payload of the wrong size, as long as its eight
    // bytes are there. Four bytes or none cannot hold it, and the answer then carries 0.
    const Case cases[] = {
        {.name = "543 bytes", .bytes = shorter, .priv = 0x1122334455667788ull},
        {.name = "545 bytes", .bytes = longer, .priv = 0x1122334455667788ull},
        {.name = "4 bytes", .bytes = tiny, .priv = 0},
        {.name = "no payload", .bytes = {}, .priv = 0},
        {.name = "unterminated command", .bytes = unterminated, .priv = 0x1122334455667788ull},
        {.name = "carriage return inside", .bytes = two_commands, .priv = 0x1122334455667788ull},
        {.name = "empty command", .bytes = empty, .priv = 0x1122334455667788ull},
    };
    for (const auto &c : cases) {
        ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, c.bytes), 0) << c.name;
        auto a = take_answer(peer);
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->result, 1) << c.name;
        EXPECT_EQ(a->data, "") << c.name;
        EXPECT_EQ(a->priv_data, c.priv) << c.name;
    }
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_EQ(sim.report_mode(RegCode::cgreg), 2);
    EXPECT_TRUE(log.contains("AT request of 543 bytes")) << log.dump();

    // Another event than a request is dropped, and the task goes on.
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, 555, {}), 0);
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, good), 0);
    auto a = take_answer(peer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->result, 0);
}

TEST(MdmngrTask, StopEndsAWaitingCommandAndDeliversNothingAfter) {
    EventLeakCheck leaks;
    SimModem sim;
    PeerTask peer(kPeer);
    // Starts and stops the task by hand instead of through MdmngrHost, since the states between
    // are what is tested.
    ASSERT_EQ(mdmngr::mdmngr_host_start(sim), 0);
    EXPECT_TRUE(mdmngr::mdmngr_host_running());
    EXPECT_EQ(mdmngr::mdmngr_host_start(sim), -1) << "one task 105 at a time";
    ASSERT_EQ(tafe_atmngr_subscribe_urc(peer.task(), "+CGREG", kCodeEvent, 1), 0);

    sim.delay_next("AT+CGREG?", 1h);
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT+CGREG?", 5)), 0);
    wait_until_received(sim, 1);
    mdmngr::mdmngr_host_stop();
    EXPECT_FALSE(mdmngr::mdmngr_host_running());
    EXPECT_EQ(tafe_host_task_running(TASK_ID_MDMNGR), 0);
    // Stopping does not wait out the hour and does not lose the request: the held command ends as
    // an error, with its private data.
    auto a = take_answer(peer);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->priv_data, 5u);
    EXPECT_EQ(a->result, 1);

    sim.set_stat(RegCode::cgreg, 5);
    // -1 tells a stopped task from a running one without a matching subscriber, which gives 0.
    EXPECT_EQ(mdmngr::mdmngr_host_inject_urc("+CGREG: 1"), -1);
    EXPECT_LT(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT", 6)), 0);
    mdmngr::mdmngr_host_stop(); // harmless twice

    // And it starts again on the same modem, which works as before.
    ASSERT_EQ(mdmngr::mdmngr_host_start(sim), 0);
    ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT", 7)), 0);
    auto again = take_answer(peer);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->result, 0);
    sim.set_stat(RegCode::cgreg, 1);
    // The subscription made before the stop still holds after the restart, as nothing subscribes
    // again here, while the sequence numbers begin at 1 once more. Had the change to 5 been kept
    // and sent later, it would be read here first.
    auto code = take_code(peer, kCodeEvent);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text.substr(0, 9), "+CGREG: 1") << "the change made while stopped sent nothing";
    EXPECT_EQ(code->seq, 1u);
    // The modem is a local of this test, so the task must be stopped before it goes out of scope.
    mdmngr::mdmngr_host_stop();
}

TEST(MdmngrTask, ARequesterThatIsGoneLeaksNothing) {
    EventLeakCheck leaks;
    SimModem sim;
    mdmngr::MdmngrHost host(sim);
    sim.delay_next("AT", 1h);
    {
        PeerTask peer(kPeer);
        ASSERT_EQ(tafe_atmngr_subscribe_urc(peer.task(), "+CGREG", kCodeEvent, 1), 0);
        ASSERT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, request_bytes("AT", 1)), 0);
        // The peer must not leave before the modem holds its command, so that the answer is still
        // open when the requester is gone.
        wait_until_received(sim, 1);
    }
    sim.release_delayed(); // the answer finds no sender
    EXPECT_EQ(tafe_host_wait_idle(5000), 0);
    EXPECT_EQ(mdmngr::mdmngr_host_inject_urc("+CGREG: 1"), 0)
        << "its code subscription went with it";
}

} // namespace
