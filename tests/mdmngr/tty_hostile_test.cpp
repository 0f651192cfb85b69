// The tty modem against a hostile modem that the test plays on a pty: lines
// without a line end, no answer at all, answers that come late, split at odd
// places, with NUL and binary bytes, lines past 4096 bytes, codes inside
// answers, and a modem that hangs up.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include "base/scope_exit.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "tests/mdmngr/code_sink.h"
#include "tests/mdmngr/descriptor_check.h"
#include "tests/mdmngr/tty_fake_modem.h"
#include "tests/support/log_capture.h"

namespace {

using mdmngr::AtOutcome;
using mdmngr::TtyModem;
using mdmngr_test::CodeSink;
using mdmngr_test::DescriptorCheck;
using mdmngr_test::FakeModem;
using nwmngr_test::LogCapture;
using namespace std::chrono_literals;

constexpr auto kLimit = 400ms;

// The tty modem open on a fake modem, with a code sink for "+CEREG" and
// "+CGREG".  Declared after the fake modem, so it closes first.
struct Client {
    Client(FakeModem &far, std::chrono::milliseconds limit = kLimit)
        : modem(limit), sink({"+CEREG", "+CGREG"}) {
        modem.attach(&sink);
        std::string error;
        EXPECT_EQ(modem.open(far.path(), &error), 0) << error;
    }
    ~Client() {
        modem.close();
        modem.attach(nullptr);
    }
    TtyModem modem;
    CodeSink sink;
};

FakeModem::Reply marker_ok(const std::string &line, bool echo) {
    return FakeModem::answer(line, echo, {});
}

// (a) The first half of a line that never ends is not part of the next
// command's answer: the next read gets the modem's "1", not the "5" left
// over from the line the modem gave up on.
TEST(TtyHostileModem, UnfinishedLineAtATimeoutIsDropped) {
    DescriptorCheck fds;
    LogCapture log;
    int reads = 0;
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        if (line == "AT+CGREG?" && reads++ == 0)
            return {{"\r\n+CGREG: 2,5"}}; // no line end, no final result code, ever
        if (line == "AT+CGREG?")
            return FakeModem::answer(line, false, {"+CGREG: 2,1"});
        return marker_ok(line, false);
    });
    Client c(far);

    AtOutcome lost = c.modem.execute("AT+CGREG?");
    EXPECT_TRUE(lost.timed_out);
    AtOutcome next = c.modem.execute("AT+CGREG?");
    EXPECT_TRUE(next.ok) << log.dump();
    EXPECT_EQ(next.lines, std::vector<std::string>{"+CGREG: 2,1"});
    EXPECT_TRUE(log.contains("unfinished line of 11 bytes from the modem dropped at a timeout"))
        << log.dump();
    EXPECT_TRUE(log.contains("AT+CGREG?: no final result in time; resynchronising with \"AT\""));
    EXPECT_TRUE(c.sink.take_all().empty());
    // The modem lost the command it left unfinished, so the first marker's
    // OK was counted for it; the second marker, alone, ends the discard.
    EXPECT_EQ(far.received(), (std::vector<std::string>{"AT+CGREG?", "AT", "AT", "AT+CGREG?"}));
    EXPECT_TRUE(log.contains("the modem answered, then left only markers unanswered"));
}

// (b) Two commands in a row run out of time at a busy modem.  Its late
// answers come afterwards, in order: none is taken for a later command's
// answer, and no late "+CGREG" read answer is delivered as a code.
TEST(TtyHostileModem, LateAnswersAfterTwoTimeoutsInARow) {
    DescriptorCheck fds;
    LogCapture log;
    int reads = 0;
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        if (line == "AT+CGREG?" && reads++ == 0) {
            FakeModem::Reply held = FakeModem::answer(line, true, {"+CGREG: 2,1"});
            held.late.assign(held.pieces.begin() + 1, held.pieces.end());
            held.pieces.resize(1); // the echo now, the answer at the release
            held.hold = true;
            return held;
        }
        if (line == "AT+CGREG?")
            return FakeModem::answer(line, true, {"+CGREG: 2,5"});
        return marker_ok(line, true);
    });
    Client c(far);

    EXPECT_TRUE(c.modem.execute("AT+CGREG?").timed_out);
    AtOutcome second = c.modem.execute("AT+CGREG?");
    EXPECT_TRUE(second.timed_out);
    EXPECT_TRUE(log.contains("AT+CGREG?: not sent, the modem is not in step again since a timeout"))
        << log.dump();

    far.release();
    EXPECT_TRUE(log.wait_for("in step again after a timeout", 2s)) << log.dump();
    AtOutcome third = c.modem.execute("AT+CGREG?");
    EXPECT_TRUE(third.ok) << log.dump();
    EXPECT_EQ(third.lines, std::vector<std::string>{"+CGREG: 2,5"});
    EXPECT_TRUE(c.sink.take_all().empty()) << "a late answer was delivered as a code";
    // The busy modem saw the first read, markers (a second one after a
    // whole time limit without an answer) and the third read; never the
    // second, which could not have been answered in time.
    auto seen = far.received();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "AT+CGREG?");
    EXPECT_EQ(seen.back(), "AT+CGREG?");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "AT+CGREG?"), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "AT"), static_cast<long>(seen.size() - 2));
}

// A late answer that comes while the next command waits for the channel to
// be in step again costs that command nothing: it goes out and is answered
// within its own time limit.
TEST(TtyHostileModem, LateAnswerWhileTheNextCommandWaits) {
    DescriptorCheck fds;
    int reads = 0;
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        if (line == "AT+CEREG?" && reads++ == 0)
            return {{}, true, {"\r\n+CEREG: 2,1\r\n", "\r\n+CGREG: 0\r\n", "\r\nOK\r\n"}};
        if (line == "AT+CEREG?")
            return FakeModem::answer(line, false, {"+CEREG: 2,5"});
        return marker_ok(line, false);
    });
    Client c(far, 2s);
    auto first = std::async(std::launch::async, [&] { return c.modem.execute("AT+CEREG?"); });
    EXPECT_TRUE(first.get().timed_out);
    auto next = std::async(std::launch::async, [&] { return c.modem.execute("AT+CEREG?"); });
    std::this_thread::sleep_for(200ms);
    far.release();
    AtOutcome out = next.get();
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.lines, std::vector<std::string>{"+CEREG: 2,5"});
    // Inside the late answer, a code of the other prefix is still a code.
    EXPECT_EQ(c.sink.next(), "+CGREG: 0");
    EXPECT_TRUE(c.sink.take_all().empty());
}

// (c) A line past 4096 bytes is dropped whole, up to its line end: no piece
// of it becomes a line of its own, inside an answer or between commands.
TEST(TtyHostileModem, OverlongLinesAreDroppedWhole) {
    DescriptorCheck fds;
    LogCapture log;
    const std::string longest(4096, 'A');
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        if (line == "AT+Z") // 80 000 bytes of lines, each within the limit
            return FakeModem::answer(line, true,
                                     std::vector<std::string>(20, "+Z: " + std::string(3996, 'z')));
        return FakeModem::answer(
            line, true,
            {longest, std::string(4097, 'B'), std::string(5000, 'C') + "+CEREG: 5", "+X: after"});
    });
    Client c(far, 5s);

    // Long lines show as their length and first bytes.
    auto summary = [](const std::vector<std::string> &lines) {
        std::vector<std::string> out;
        for (const auto &l : lines)
            out.push_back(std::to_string(l.size()) + ":" + l.substr(0, 12));
        return out;
    };
    AtOutcome out = c.modem.execute("AT+X");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(summary(out.lines), summary({longest, "+X: after"}));
    EXPECT_EQ(log.count("line longer than 4096 bytes from the modem dropped"), 2u) << log.dump();

    // Between commands: the tail of an overlong line would look like a code.
    far.send({"\r\n" + std::string(4096, 'Z') + "+CEREG: 5\r\n", "\r\n+CEREG: 1\r\n"});
    EXPECT_EQ(summary({c.sink.next().value_or("<none>")}), summary({"+CEREG: 1"}));
    EXPECT_TRUE(c.sink.take_all().empty());
    // An answer keeps 64 KiB of lines; the rest is dropped, the answer ends
    // as the modem ends it.
    AtOutcome big = c.modem.execute("AT+Z");
    EXPECT_TRUE(big.ok);
    EXPECT_EQ(big.lines.size(), 16u);
    EXPECT_EQ(log.count("AT+Z: answer longer than 65536 bytes, later lines dropped"), 1u);
    // An overlong line that never ends does not hold the memory or the
    // channel: the next answer, after a line end, is whole.
    far.send({std::string(20000, 'Q')});
    AtOutcome after = c.modem.execute("AT+Y");
    EXPECT_TRUE(after.ok);
    EXPECT_EQ(after.lines.size(), 2u);
}

// NUL bytes are taken out of a line (it travels on as a zero-terminated
// text); other bytes, binary ones too, stay as the modem sent them.
TEST(TtyHostileModem, NulAndBinaryBytes) {
    DescriptorCheck fds;
    LogCapture log;
    const std::string binary = "+COPS: 0,0,\"\xC3\xA9\xFF\x01\x1b[2J\x7f\"";
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        return {{line + "\r",
                 std::string("\r\n+CGREG: 2,\0"
                             "1\r\n",
                             16),
                 "\r\n" + binary + "\r\n", std::string("\r\n\0\0\r\n", 6),
                 std::string("\r\nO\0K\r\n", 7)}};
    });
    Client c(far, 5s);
    AtOutcome out = c.modem.execute("AT+CGREG?;+COPS?");
    EXPECT_TRUE(out.ok) << out.final_line;
    EXPECT_EQ(out.lines, (std::vector<std::string>{"+CGREG: 2,1", binary}));
    EXPECT_EQ(log.count("NUL bytes taken out of a line from the modem: 1"), 2u) << log.dump();

    far.send({std::string("\r\n+CEREG: \0"
                          "3\r\n",
                          14)});
    EXPECT_EQ(c.sink.next(), "+CEREG: 3");
}

// Codes come between the echo and the answer, between its lines and before
// its final result code; each is a code, the answer keeps only its own lines
// (a line of the command's own prefix is the answer's, whatever it says).
TEST(TtyHostileModem, CodesInterleavedInsideAnswers) {
    DescriptorCheck fds;
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        return {{line + "\r", "\r\n+CEREG: 1\r\n", "\r\n+EOPS: 0,2,\"46692\",7\r\n",
                 "\r\n+CGREG: 5\r\n", "\r\n+EOPS: 1\r\n", "\r\nRING\r\n", "\r\n+CEREG: 2\r\n",
                 "\r\nOK\r\n"}};
    });
    Client c(far, 5s);
    AtOutcome out = c.modem.execute("AT+EOPS?");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"+EOPS: 0,2,\"46692\",7", "+EOPS: 1", "RING"}));
    EXPECT_EQ(c.sink.take_all(), (std::vector<std::string>{"+CEREG: 1", "+CGREG: 5", "+CEREG: 2"}));
}

// The same answers, cut at every odd place: inside the echo, between "\r"
// and "\n", inside a final result code, a byte at a time; bare line feeds
// and runs of line ends; a final result code with nothing behind its colon.
TEST(TtyHostileModem, AnswersSplitAtOddPlaces) {
    DescriptorCheck fds;
    struct Case {
        const char *cmd;
        std::vector<std::string> pieces;
        bool ok;
        std::string final_line;
        std::vector<std::string> lines;
    };
    auto bytes = [](std::string_view text) {
        std::vector<std::string> out;
        for (char ch : text)
            out.emplace_back(1, ch);
        return out;
    };
    const Case cases[] = {
        {.cmd = "AT+CGREG?",
         .pieces = {"AT+CG", "REG?\r", "\r", "\n+CGREG: 2", ",1\r", "\n\r\nO", "K", "\r\n"},
         .ok = true,
         .final_line = "OK",
         .lines = {"+CGREG: 2,1"}},
        {.cmd = "AT+CGREG?",
         .pieces = bytes("AT+CGREG?\r\r\n+CGREG: 2,1\r\n\r\n+CEREG: 4\r\n\r\nERROR\r\n"),
         .ok = false,
         .final_line = "ERROR",
         .lines = {"+CGREG: 2,1"}},
        {.cmd = "AT+CGREG?",
         .pieces = {"\n+CGREG: 1,5\n", "\n\n\r\r", "OK\n"},
         .ok = true,
         .final_line = "OK",
         .lines = {"+CGREG: 1,5"}},
        {.cmd = "AT+COPS?",
         .pieces = {"AT+COPS?\r", "\r\n+COPS: 0\r\n", "\r\n+CME ERR", "OR:\r\n"},
         .ok = false,
         .final_line = "+CME ERROR:",
         .lines = {"+COPS: 0"}},
    };
    std::atomic<size_t> next{0};
    FakeModem far([&](const std::string &) -> FakeModem::Reply { return {cases[next].pieces}; });
    Client c(far, 5s);
    for (; next < std::size(cases); ++next) {
        const Case &k = cases[next];
        AtOutcome out = c.modem.execute(k.cmd);
        EXPECT_EQ(out.ok, k.ok) << next;
        EXPECT_EQ(out.final_line, k.final_line) << next;
        EXPECT_EQ(out.lines, k.lines) << next;
    }
    EXPECT_EQ(c.sink.take_all(), std::vector<std::string>{"+CEREG: 4"});
}

// A modem that stops echoing without being told (a profile restored by ATZ,
// say) still gets its answers taken.
TEST(TtyHostileModem, ModemThatStopsEchoingIsStillAnswered) {
    DescriptorCheck fds;
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        if (line == "ATZ")
            return FakeModem::answer(line, true, {});
        return FakeModem::answer(line, false, {"+CGREG: 2,1"});
    });
    Client c(far, 5s);
    EXPECT_TRUE(c.modem.execute("ATZ").ok);
    for (int i = 0; i < 2; i++) {
        AtOutcome a = c.modem.execute("AT+CGREG?");
        EXPECT_TRUE(a.ok) << "answer " << i << " without echo was not taken";
        EXPECT_EQ(a.lines, std::vector<std::string>{"+CGREG: 2,1"});
    }
}

// A modem that reads and never answers: each command waits out its time
// limit once, then no command goes out until the channel is in step again;
// the modem gets a marker per time limit at most, and once it answers again
// (having forgotten everything before) commands are answered again.
TEST(TtyHostileModem, NeverAnsweringModemThenBack) {
    DescriptorCheck fds;
    LogCapture log;
    std::atomic<bool> back{false};
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        if (!back)
            return {};
        return FakeModem::answer(line, true,
                                 line == "AT" ? std::vector<std::string>{}
                                              : std::vector<std::string>{"+CGREG: 2,1"});
    });
    Client c(far, 200ms);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; i++) {
        AtOutcome out = c.modem.execute("AT+CGREG?");
        EXPECT_TRUE(out.timed_out) << i;
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    auto seen = far.received();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "AT+CGREG?"), 1);
    // One marker at the timeout, then one per whole time limit.
    const long limits = std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() / 200;
    EXPECT_GE(std::count(seen.begin(), seen.end(), "AT"), 2);
    EXPECT_LE(std::count(seen.begin(), seen.end(), "AT"), limits + 1);
    EXPECT_EQ(log.count("AT+CGREG?: not sent, the modem is not in step again since a timeout"), 4u)
        << log.dump();
    EXPECT_TRUE(log.contains("\"AT\" unanswered for "));

    back = true;
    bool answered = false;
    for (int i = 0; i < 3 && !answered; i++) {
        AtOutcome out = c.modem.execute("AT+CGREG?");
        answered = out.ok;
        if (answered) {
            EXPECT_EQ(out.lines, std::vector<std::string>{"+CGREG: 2,1"});
        }
    }
    EXPECT_TRUE(answered) << log.dump();
    AtOutcome again = c.modem.execute("AT+CGREG?");
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.lines, std::vector<std::string>{"+CGREG: 2,1"});
    EXPECT_TRUE(c.sink.take_all().empty());
}

// Stray final result codes, as a modem sends them with nothing to answer:
// before a read's own answer (0 to 50 ms ahead of it) or between reads.
// Each read's answer carries its own location, so a read that takes another
// one's answer shows, and the reads follow one another at once.  A stray
// costs at most the read it hits; no answer reaches the sink as a code, and
// the modem's own codes, of the same prefix too, still do.
TEST(TtyHostileModem, StrayFinalResultCodesCostAtMostTheReadTheyHit) {
    struct Case {
        const char *stray;
        bool before_answer; // else between reads
    };
    const Case cases[] = {{"OK", true}, {"ERROR", true}, {"OK", false}, {"ERROR", false}};
    constexpr int kReads = 40;
    auto own_answer = [](int read) {
        char lac[16];
        std::snprintf(lac, sizeof lac, "%04X", read);
        return std::string("+CGREG: 2,1,\"") + lac + "\",\"01C3A1F0\",2";
    };
    const std::string code = "+CGREG: 1,\"BEEF\",\"01C3A1F0\",2";
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.stray) +
                     (k.before_answer ? " before an answer" : " between reads"));
        DescriptorCheck fds;
        LogCapture log;
        std::atomic<int> reads{0};
        const auto strayed = [](int read) { return read % 5 == 1; };
        FakeModem far([&](const std::string &line) -> FakeModem::Reply {
            if (line != "AT+CGREG?")
                return marker_ok(line, false);
            const int read = reads++;
            if (k.before_answer && strayed(read)) {
                far.send({std::string("\r\n") + k.stray + "\r\n", "\r\n" + code + "\r\n"});
                std::this_thread::sleep_for(std::chrono::milliseconds(read * 13 % 51));
            }
            return FakeModem::answer(line, false, {own_answer(read)});
        });
        Client c(far, 2s);
        std::vector<std::string> codes_sent;
        int wrong = 0;
        for (int read = 0; read < kReads; ++read) {
            AtOutcome out = c.modem.execute("AT+CGREG?");
            const bool own = out.ok && out.lines == std::vector<std::string>{own_answer(read)};
            // A stray between reads may still be on its way when the next
            // read goes out, and hit that one.
            const bool hit = k.before_answer ? strayed(read) : strayed(read - 1);
            EXPECT_TRUE(own || hit)
                << "read " << read << " took " << ::testing::PrintToString(out.lines) << " "
                << out.final_line << "\n"
                << log.dump();
            wrong += own ? 0 : 1;
            if (k.before_answer && strayed(read))
                codes_sent.push_back(code);
            if (!k.before_answer && strayed(read)) {
                far.send({std::string("\r\n") + k.stray + "\r\n", "\r\n+CEREG: 1\r\n"});
                codes_sent.push_back("+CEREG: 1");
            }
        }
        EXPECT_LE(wrong, kReads / 5);
        // The last code may still be on its way.
        std::vector<std::string> codes;
        for (size_t i = 0; i < codes_sent.size(); ++i)
            codes.push_back(c.sink.next(2s).value_or("<none>"));
        EXPECT_EQ(codes, codes_sent);
        EXPECT_TRUE(c.sink.take_all().empty()) << "an answer was delivered as a code";
    }
}

// A read that ends without its information line may have been ended by a
// stray final result code, its answer still to come: the next command of its
// prefix goes out after one marker, so that answer cannot pass for its own.
// A command of another prefix goes out at once, and so does one of the same
// prefix once the read went out a whole time limit ago.
TEST(TtyHostileModem, ReadEndedWithoutItsAnswerPutsAMarkerBeforeTheNextOfItsPrefix) {
    DescriptorCheck fds;
    LogCapture log;
    constexpr auto limit = 1s;
    std::atomic<int> reads{0};
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        if (line == "AT+CEREG?")
            return FakeModem::answer(line, false, {"+CEREG: 2,1"});
        if (line != "AT+CGREG?")
            return marker_ok(line, false);
        const int read = reads++;
        if (read == 0 || read == 1 || read == 3)
            return FakeModem::answer(line, false, {}); // OK alone
        return FakeModem::answer(line, false, {"+CGREG: 2," + std::to_string(read)});
    });
    Client c(far, limit);
    auto read = [&](const char *cmd) {
        AtOutcome out = c.modem.execute(cmd);
        EXPECT_TRUE(out.ok) << cmd << "\n" << log.dump();
        return out.lines;
    };
    using Lines = std::vector<std::string>;
    EXPECT_EQ(read("AT+CGREG?"), Lines{});
    EXPECT_EQ(read("AT+CEREG?"), Lines{"+CEREG: 2,1"});
    EXPECT_EQ(read("AT+CGREG?"), Lines{});
    EXPECT_EQ(read("AT+CGREG?"), Lines{"+CGREG: 2,2"});
    EXPECT_EQ(log.count("AT+CGREG?: \"AT\" first, since AT+CGREG? ended without its answer, "
                        "which may still come"),
              1u)
        << log.dump();
    EXPECT_EQ(read("AT+CGREG?"), Lines{});
    std::this_thread::sleep_for(limit + 100ms);
    EXPECT_EQ(read("AT+CGREG?"), Lines{"+CGREG: 2,4"});
    EXPECT_EQ(far.received(), (Lines{"AT+CGREG?", "AT+CEREG?", "AT+CGREG?", "AT", "AT+CGREG?",
                                     "AT+CGREG?", "AT+CGREG?"}));
    EXPECT_TRUE(c.sink.take_all().empty());
}

// What comes while no command runs: the late answer of a read that ended
// without it is dropped with its final result code, a stray final result
// code and a read's answer that no command asked for are dropped, and a code
// of the same prefix in code form still reaches the sink.
TEST(TtyHostileModem, LinesWhileIdleAreDroppedUnlessCodes) {
    DescriptorCheck fds;
    LogCapture log;
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        if (line == "AT+CGREG?")
            return FakeModem::answer(line, false, {}); // as if a stray OK ended it
        if (line == "AT+CEREG?")
            return FakeModem::answer(line, false, {"+CEREG: 2,1"});
        return marker_ok(line, false);
    });
    Client c(far, 2s);
    ASSERT_TRUE(c.modem.execute("AT+CGREG?").ok);
    far.send({"\r\n+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2\r\n", "\r\nOK\r\n"});
    ASSERT_TRUE(log.wait_for("AT+CGREG?: late answer dropped, a stray final result code had "
                             "ended the command: +CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2"))
        << log.dump();
    far.send({"\r\nERROR\r\n"});
    ASSERT_TRUE(log.wait_for("final result code \"ERROR\" with no command sent dropped"))
        << log.dump();
    far.send({"\r\n+CGREG: 2,5\r\n"});
    ASSERT_TRUE(log.wait_for("answer line that no command sent asks for dropped: +CGREG: 2,5"))
        << log.dump();
    far.send({"\r\n+CGREG: 1\r\n"});
    EXPECT_EQ(c.sink.next(), "+CGREG: 1");

    AtOutcome out = c.modem.execute("AT+CEREG?");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.lines, std::vector<std::string>{"+CEREG: 2,1"});
    // The late answer's own OK went with it, unlogged.
    EXPECT_EQ(log.count("with no command sent dropped"), 1u) << log.dump();
    EXPECT_TRUE(c.sink.take_all().empty());
    EXPECT_EQ(far.received(), (std::vector<std::string>{"AT+CGREG?", "AT+CEREG?"}));
}

// The modem hangs up in the middle of an answer: the waiting command ends at
// once, not at its time limit, and so does every later one; the hang-up is
// logged at error level, once.
TEST(TtyHostileModem, HangUpInTheMiddleOfAnAnswer) {
    DescriptorCheck fds;
    LogCapture log;
    FakeModem far([&](const std::string &line) -> FakeModem::Reply {
        return {{line + "\r", "\r\n+CGREG: 2,1\r\n", "\r\n+CGR"}, true};
    });
    Client c(far, 30s);
    auto pending = std::async(std::launch::async, [&] { return c.modem.execute("AT+CGREG?"); });
    ASSERT_TRUE(far.wait_received(1));
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    far.hang_up();
    AtOutcome out = pending.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.timed_out);
    EXPECT_TRUE(out.final_line.empty());
    const auto later_start = std::chrono::steady_clock::now();
    AtOutcome later = c.modem.execute("AT");
    EXPECT_LT(std::chrono::steady_clock::now() - later_start, 10s) << "waited for its time limit";
    EXPECT_FALSE(later.ok);
    EXPECT_FALSE(later.timed_out);
    std::string why;
    EXPECT_TRUE(c.modem.hung_up(&why));
    EXPECT_EQ(c.modem.hang_ups(), 1u);
    EXPECT_EQ(
        log.count(far.path() + ": the modem hung up (" + why + "); commands fail from now on"), 1u)
        << log.dump();
    EXPECT_TRUE(log.contains("AT: not sent, the modem has hung up"));
    for (const auto &line : log.lines())
        if (line.msg.find("the modem hung up (") != std::string::npos) {
            EXPECT_EQ(line.prio, 6) << "not at error level (ANDROID_LOG_ERROR)";
        }
}

// With reopen, the device that comes back under the path after a hang-up
// (a USB modem that re-enumerates: here a link moved to another modem) is
// taken up again; commands meanwhile fail at once.
TEST(TtyHostileModem, ReopenTakesTheDeviceUpAgain) {
    DescriptorCheck fds;
    LogCapture log;
    char dir[] = "/tmp/nwmngr-tty-reopen-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/ttyUSB0";
    scope_exit remove([&] {
        ::unlink(link.c_str());
        ::rmdir(dir);
    });
    auto point_to = [&](const std::string &path) {
        const std::string next = link + ".next";
        ASSERT_EQ(::symlink(path.c_str(), next.c_str()), 0);
        ASSERT_EQ(::rename(next.c_str(), link.c_str()), 0);
    };
    auto answering = [](const char *stat) {
        return [stat](const std::string &line) {
            return FakeModem::answer(line, false, {std::string("+CGREG: 2,") + stat});
        };
    };
    FakeModem first(answering("1")), second(answering("5"));
    point_to(first.path());
    {
        TtyModem modem(2s);
        modem.set_reopen(true);
        std::string error;
        ASSERT_EQ(modem.open(link, &error), 0) << error;
        EXPECT_EQ(modem.execute("AT+CGREG?").lines, std::vector<std::string>{"+CGREG: 2,1"});
        point_to(second.path());
        first.hang_up();
        ASSERT_TRUE(log.wait_for("open again after the hang-up")) << log.dump();
        EXPECT_EQ(modem.execute("AT+CGREG?").lines, std::vector<std::string>{"+CGREG: 2,5"});
        EXPECT_FALSE(modem.hung_up());
        EXPECT_EQ(modem.hang_ups(), 1u);
        EXPECT_TRUE(log.contains(link + ": the modem hung up (")) << log.dump();
        EXPECT_TRUE(log.contains("commands fail until it is back"));
    }
}

} // namespace
