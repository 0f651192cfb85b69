// The tty modem through real pseudo-terminals, against nwmngr-simmodem in a
// child process (tty_hostile_test.cpp plays worse modems itself).
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "atcmd/atcmd_codec.h"
#include "base/nwmngr_ids.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "tests/mdmngr/code_sink.h"
#include "tests/mdmngr/descriptor_check.h"
#include "tests/mdmngr/sim_process.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/peer_task.h"

namespace {

using mdmngr::AtOutcome;
using mdmngr::TtyModem;
using mdmngr_test::CodeSink;
using mdmngr_test::DescriptorCheck;
using mdmngr_test::SimModemProcess;
using namespace std::chrono_literals;

// A modem in a child process, with the tty modem open on its terminal.
struct Rig {
    // Failures here use EXPECT, so a test goes on with a closed modem unless it checks is_open()
    // itself. The timeout is the one the modem gives a command; tests that must run into it pass
    // 300ms in place of the default 5s.
    explicit Rig(std::chrono::milliseconds timeout = 5s, std::vector<std::string> args = {})
        : process(std::move(args)), modem(timeout) {
        EXPECT_TRUE(process.ok()) << "nwmngr-simmodem did not start";
        std::string error;
        EXPECT_EQ(modem.open(process.tty(), &error), 0) << error;
    }
    // Declared before the modem, so the terminal exists when the modem opens it, and destroyed
    // after it.
    SimModemProcess process;
    TtyModem modem;
};

// One rig serves the whole table, so the modem's state carries over from row to row and the order
// of the rows matters.
TEST(TtyModem, FinalCodesEchoAndIntermediateLines) {
    DescriptorCheck fds;
    Rig rig;
    ASSERT_TRUE(rig.modem.is_open());
    struct Case {
        const char *control; // sent first, or null
        const char *cmd;
        bool ok;
        const char *final_line;
        // Compared whole and in order, so a leaked echo or an "OK" among the lines fails the row.
        std::vector<std::string> lines;
    };
    // The CEREG query comes twice: first with a failure armed for one command, later with its
    // normal answer, which shows that "fail 1" was used up. That second query also runs between
    // ATE0 and ATE1, so the answer must be read correctly without an echo too.
    const Case cases[] = {
        {.control = nullptr, .cmd = "AT", .ok = true, .final_line = "OK", .lines = {}},
        {.control = nullptr,
         .cmd = "AT+CGREG?",
         .ok = true,
         .final_line = "OK",
         .lines = {"+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\""}},
        {.control = nullptr,
         .cmd = "AT+EOPS=3,2;+EOPS?",
         .ok = true,
         .final_line = "OK",
         .lines = {"+EOPS: 0,2,\"46692\",7"}},
        {.control = nullptr,
         .cmd = "AT+CGREG?;+CEREG?",
         .ok = true,
         .final_line = "OK",
         .lines = {"+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"",
                   "+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7"}},
        {.control = nullptr, .cmd = "AT+FOO", .ok = false, .final_line = "ERROR", .lines = {}},
        {.control = "fail 1 AT+CEREG +CME ERROR: 30",
         .cmd = "AT+CEREG?",
         .ok = false,
         .final_line = "+CME ERROR: 30",
         .lines = {}},
        {.control = "fail 1 AT+CMGS +CMS ERROR: 304",
         .cmd = "AT+CMGS=1",
         .ok = false,
         .final_line = "+CMS ERROR: 304",
         .lines = {}},
        {.control = "fail 1 ATD NO CARRIER",
         .cmd = "ATD123;",
         .ok = false,
         .final_line = "NO CARRIER",
         .lines = {}},
        {.control = nullptr, .cmd = "ATE0", .ok = true, .final_line = "OK", .lines = {}},
        {.control = nullptr,
         .cmd = "AT+CEREG?",
         .ok = true,
         .final_line = "OK",
         .lines = {"+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7"}},
        {.control = nullptr, .cmd = "ATE1", .ok = true, .final_line = "OK", .lines = {}},
        {.control = nullptr, .cmd = "AT", .ok = true, .final_line = "OK", .lines = {}},
    };
    for (const auto &c : cases) {
        // The failure has to be armed before the command goes out, as it applies to the next one
        // that matches.
        if (c.control != nullptr) {
            ASSERT_TRUE(rig.process.control(c.control)) << c.control;
        }
        AtOutcome out = rig.modem.execute(c.cmd);
        EXPECT_TRUE(out.answered) << c.cmd;
        EXPECT_FALSE(out.timed_out) << c.cmd;
        EXPECT_EQ(out.ok, c.ok) << c.cmd;
        EXPECT_EQ(out.final_line, c.final_line) << c.cmd;
        EXPECT_EQ(out.lines, c.lines) << c.cmd << ": the echo or a result code among the lines?";
    }
    // A command that holds a control character never reaches the modem.
    AtOutcome two = rig.modem.execute("AT\rAT+CGREG=0");
    // Sent as it stands, the carriage return would end one command and start a second, whose
    // answer nobody would wait for.
    EXPECT_FALSE(two.ok);
    auto seen = rig.process.commands();
    // The modem saw one command per row, 12 in all. A thirteenth would mean that the refused text,
    // or half of it, went out.
    EXPECT_EQ(seen.size(), std::size(cases));
    EXPECT_EQ(seen.back(), "AT");
}

TEST(TtyModem, CodesBetweenAndInsideResponses) {
    DescriptorCheck fds;
    Rig rig;
    // Two prefixes are subscribed. RING is not, which the table below relies on.
    CodeSink sink({"+CEREG", "+CGREG"});
    rig.modem.attach(&sink);

    // Between commands.
    ASSERT_TRUE(rig.process.control("cereg stat=5"));
    // A code has no leading mode number: it starts "+CEREG: 5", while the answer to the query
    // starts "+CEREG: 2,5".
    EXPECT_EQ(sink.next(), "+CEREG: 5,\"2B3C\",\"0A1B2C3D\",7");

    // The modem's own control command: its code comes inside its answer.
    AtOutcome control = rig.modem.execute("AT#SIM=cgreg stat=3 reject_cause=13");
    // The +CGREG line arrives before the final OK, but its prefix is not that of the command, so
    // it goes to the sink and the answer's lines stay empty.
    EXPECT_TRUE(control.ok);
    EXPECT_TRUE(control.lines.empty());
    EXPECT_EQ(sink.next(), "+CGREG: 3,\"1A2B\",\"01C3A1F0\",2,\"3F\"");
    // A refused change must send no code: the next one the sink gives is that of stat=1. That
    // change also restores the state which the answers in the loop below expect.
    EXPECT_FALSE(rig.modem.execute("AT#SIM=cgreg stat=x").ok);
    ASSERT_TRUE(rig.process.control("cgreg stat=1"));
    EXPECT_EQ(sink.next(), "+CGREG: 1,\"1A2B\",\"01C3A1F0\",2,\"3F\"");

    // Inside a response, after its first line: a code of another prefix is
    // a code, one of the command's own prefix belongs to the answer, and a
    // line nobody subscribed stays with the answer.
    struct Case {
        const char *inside;
        bool is_code;
    };
    const Case cases[] = {{.inside = "+CEREG: 3", .is_code = true},
                          {.inside = "+CGREG: 4", .is_code = false},
                          {.inside = "RING", .is_code = false}};
    for (const auto &c : cases) {
        ASSERT_TRUE(rig.process.control(std::string("urc-in-next ") + c.inside));
        AtOutcome out = rig.modem.execute("AT+CGREG?");
        ASSERT_TRUE(out.ok) << c.inside;
        // The query's own line comes first and the extra line after it, since the modem sends that
        // one behind the first line of the response.
        std::vector<std::string> want = {"+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\""};
        if (!c.is_code)
            want.push_back(c.inside);
        EXPECT_EQ(out.lines, want) << c.inside;
        if (c.is_code) {
            EXPECT_EQ(sink.next(), c.inside);
        }
    }

    // While an answer waits at the modem.
    ASSERT_TRUE(rig.process.control("delay 600000 AT+CEREG?"));
    // execute() blocks until the answer comes, so it runs on a thread of its own. If an assertion
    // leaves the test early, the future's destructor waits for that thread, and it does so before
    // the sink and the rig are destroyed.
    auto pending = std::async(std::launch::async, [&] { return rig.modem.execute("AT+CEREG?"); });
    // Waits until the modem has the command, for at most 5000 rounds of 1ms. Without this the code
    // below could arrive before the command and the test would show nothing about a waiting
    // answer.
    for (int i = 0; i < 5000 && rig.process.commands().back() != "AT+CEREG?"; ++i)
        std::this_thread::sleep_for(1ms);
    // The prefix differs from that of the pending command, so the code must be delivered at once
    // and not held until the answer is complete.
    ASSERT_TRUE(rig.process.control("cgreg stat=0"));
    EXPECT_EQ(sink.next(), "+CGREG: 0,\"1A2B\",\"01C3A1F0\",2,\"3F\"");
    ASSERT_TRUE(rig.process.control("release"));
    AtOutcome out = pending.get();
    EXPECT_TRUE(out.ok);
    // The 5 is still the state set by the first control command of this test.
    EXPECT_EQ(out.lines, std::vector<std::string>{"+CEREG: 2,5,\"2B3C\",\"0A1B2C3D\",7"});
    // The answer's own +CEREG line must not have reached the sink as well.
    EXPECT_TRUE(sink.take_all().empty());
    // The sink is destroyed before the rig, so the modem has to let go of it first.
    rig.modem.attach(nullptr);
}

TEST(TtyModem, NeverAnsweringModemTimesOutAndTheNextCommandWorks) {
    DescriptorCheck fds;
    // The dropped command costs the full timeout, so it is kept short.
    Rig rig(300ms);
    ASSERT_TRUE(rig.process.control("drop 1 AT+CGREG?"));
    AtOutcome lost = rig.modem.execute("AT+CGREG?");
    EXPECT_TRUE(lost.timed_out);
    EXPECT_FALSE(lost.ok);
    EXPECT_TRUE(lost.lines.empty());
    // The timeout must leave the port usable: the next command gets its own answer, with no
    // reopening.
    AtOutcome next = rig.modem.execute("AT+CEREG?");
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.lines, std::vector<std::string>{"+CEREG: 2,1,\"2B3C\",\"0A1B2C3D\",7"});
}

// A late answer to a command that ran out of time is neither the next
// command's answer nor a code.
TEST(TtyModem, LateAnswerIsNotTakenForTheNextOne) {
    DescriptorCheck fds;
    Rig rig(300ms);
    CodeSink sink({"+CEREG"});
    rig.modem.attach(&sink);
    ASSERT_TRUE(rig.process.control("fail 1 AT+CEREG? ERROR"));
    // Both settings meet in one command: the modem holds back its ERROR until the release, well
    // after the 300ms have run out.
    ASSERT_TRUE(rig.process.control("delay 600000 AT+CEREG?"));
    EXPECT_TRUE(rig.modem.execute("AT+CEREG?").timed_out);
    ASSERT_TRUE(rig.process.control("release")); // its ERROR goes out now

    // Were the late ERROR taken for this command's result, ok would be false and final_line would
    // be "ERROR".
    AtOutcome next = rig.modem.execute("AT+CGREG?");
    EXPECT_TRUE(next.ok) << next.final_line;
    EXPECT_EQ(next.lines, std::vector<std::string>{"+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\""});

    // The same with lines in the late answer: they are not codes.
    ASSERT_TRUE(rig.process.control("delay 600000 AT+CEREG?"));
    // The single failure is spent, so the held answer now has a +CEREG line, with the very prefix
    // the sink subscribes to.
    EXPECT_TRUE(rig.modem.execute("AT+CEREG?").timed_out);
    ASSERT_TRUE(rig.process.control("release"));
    EXPECT_TRUE(rig.modem.execute("AT").ok);
    ASSERT_TRUE(rig.process.control("urc +CEREG: 1"));
    // The code sent last serves as a marker. A late answer line taken for a code would stand ahead
    // of it in the sink and come out first.
    EXPECT_EQ(sink.next(), "+CEREG: 1") << "the late +CEREG answer was taken for a code";
    rig.modem.attach(nullptr);
}

TEST(TtyModem, ModemThatGoesAwayFailsCommands) {
    DescriptorCheck fds;
    // With 30s to wait, a modem that sat out the timeout would show it both in timed_out and in
    // the length of the run.
    Rig rig(30s);
    EXPECT_TRUE(rig.modem.execute("AT").ok);
    rig.process.finish();
    AtOutcome out = rig.modem.execute("AT");
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.timed_out) << "a vanished device is not waited for";
    rig.modem.close();
    EXPECT_FALSE(rig.modem.is_open());
    // A command on a closed modem must return a failure as well.
    EXPECT_FALSE(rig.modem.execute("AT").ok);
}

TEST(TtyModem, OpenRefusesWhatIsNotATerminal) {
    DescriptorCheck fds;
    TtyModem modem;
    std::string error;
    // This path can be opened, so the refusal has to come from the terminal check, and the error
    // text must say so. The second path fails at the opening itself.
    EXPECT_EQ(modem.open("/dev/null", &error), -1);
    EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
    EXPECT_EQ(modem.open("/nonexistent/tty", &error), -1);
    EXPECT_FALSE(modem.is_open());
    EXPECT_FALSE(modem.execute("AT").ok);
}

// The whole relay: task 105 in front of the tty modem, nwmngr-simmodem
// behind it.
TEST(TtyModemThroughTheTask, CommandsCodesAndTimeouts) {
    DescriptorCheck fds;
    nwmngr_test::EventLeakCheck leaks;
    Rig rig(300ms);
    // The host works on the rig's modem by reference. Being declared later, it is destroyed before
    // the modem.
    mdmngr::MdmngrHost host(rig.modem);
    ASSERT_TRUE(host.started());
    nwmngr_test::PeerTask peer(960);
    // Codes that start with +CEREG now reach the peer as event 104, the id code_text() waits for.
    ASSERT_EQ(tafe_atmngr_subscribe_urc(peer.task(), "+CEREG", 104, 1), 0);

    struct Answer {
        // The caller's own number, which must come back unchanged to tie the answer to its
        // request.
        uint64_t priv_data;
        int32_t result;
        std::string data;
    };
    // Sends one request and waits for its answer. It gives nullopt when no event comes or the
    // payload is not exactly one atcmd_rsp_t, so callers assert on the result before they read it.
    auto ask = [&](const char *cmd, uint64_t priv) -> std::optional<Answer> {
        const atcmd_req_t req = nwmngr_encode_request(cmd, priv);
        EXPECT_GE(peer.send(TASK_ID_MDMNGR, EVENT_MDMNGR_ATCMD_REQ, nwmngr_test::record_bytes(req)),
                  0);
        auto ev = peer.wait_for(EVENT_MDMNGR_ATCMD_RSP);
        size_t len = 0;
        const void *data = ev ? event_get_data(ev.get(), &len) : nullptr;
        if (data == nullptr || len != sizeof(atcmd_rsp_t))
            return std::nullopt;
        const atcmd_rsp_view_t rsp = nwmngr_answer_from_payload(data, len);
        // The view points into the event, which ev releases on return, so the text is copied out
        // here.
        return Answer{rsp.priv_data, rsp.result, std::string(rsp.text)};
    };
    auto code_text = [&]() -> std::string {
        auto ev = peer.wait_for(104);
        size_t len = 0;
        const void *data = ev ? event_get_data(ev.get(), &len) : nullptr;
        const std::optional<atcmd_urc_view_t> code = nwmngr_urc_from_payload(data, len);
        return code ? std::string(code->text) : "<none>";
    };

    auto a = ask("AT+CGREG?", 11);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->priv_data, 11u);
    EXPECT_EQ(a->result, 0);
    // The relayed text has the answer's line with its line end. The final OK shows only as result
    // 0.
    EXPECT_EQ(a->data, "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"\r\n");

    ASSERT_TRUE(rig.process.control("cereg stat=2"));
    EXPECT_EQ(code_text(), "+CEREG: 2,\"2B3C\",\"0A1B2C3D\",7");

    ASSERT_TRUE(rig.process.control("urc-in-next +CEREG: 0"));
    a = ask("AT+CGREG?", 12);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->data, "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"\r\n");
    // The code came in the middle of the previous answer, yet it arrives as an event of its own
    // and is absent from that answer's text.
    EXPECT_EQ(code_text(), "+CEREG: 0");

    // The text is matched as the beginning of a command, so it also catches "AT+ECSRA=3".
    ASSERT_TRUE(rig.process.control("drop 1 AT+ECSRA"));
    a = ask("AT+ECSRA=3", 13);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->priv_data, 13u);
    // The timeout comes back as result 1 with an empty text, still under the number of its
    // request.
    EXPECT_EQ(a->result, 1);
    EXPECT_EQ(a->data, "");
    // The drop counted for one command, so the same request now gets through.
    a = ask("AT+ECSRA=3", 14);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->result, 0);
    EXPECT_EQ(a->data, "+ECSRA: 4\r\n");
}

} // namespace
