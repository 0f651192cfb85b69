// nwmngr-host with --modem on a pseudo-terminal whose other side is
// nwmngr-simmodem in a process of its own, so every command, answer and
// unsolicited line really crosses a tty.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/mdmngr/tty_fake_modem.h"
#include "tests/tools/subprocess.h"

namespace nwmngr_test {
namespace {

// The simulated modem on a fresh pseudo-terminal; its control is on the
// process's standard input, its answers on its standard output.
class SimModemProcess {
  public:
    SimModemProcess() : child_({NWMNGR_SIMMODEM_PATH}) {
        if (!child_.read_line(&tty_))
            tty_.clear();
    }
    const std::string &tty() const { return tty_; }
    // Ends the program (at the end of its input): its side of the tty closes.
    int finish() { return child_.finish(); }

    // One control line; true when the modem answered OK.  Lines before the
    // OK (as for "commands") are returned in *lines.
    bool control(const std::string &line, std::vector<std::string> *lines = nullptr) {
        if (!child_.write_line(line))
            return false;
        std::string reply;
        while (child_.read_line(&reply)) {
            if (reply == "OK")
                return true;
            if (reply.rfind("ERROR", 0) == 0)
                return false;
            if (lines != nullptr)
                lines->push_back(reply);
        }
        return false;
    }

  private:
    ChildProcess child_;
    std::string tty_;
};

// True once the far side has seen a command that begins with prefix.
bool saw_command(SimModemProcess &modem, const std::string &prefix) {
    std::vector<std::string> commands;
    if (!modem.control("commands", &commands))
        return false;
    for (const auto &c : commands)
        if (c.rfind("CMD " + prefix, 0) == 0)
            return true;
    return false;
}

ProcessResult run_over_tty(const SimModemProcess &modem, const std::string &scenario,
                           const std::string &modem_timeout_ms = "2000") {
    TempDir dir;
    std::string file = dir.write("tty.scenario", scenario);
    return run_process({NWMNGR_HOST_PATH, "--modem", modem.tty(), "--modem-timeout",
                        modem_timeout_ms, "run", file});
}

TEST(TtyRelay, CodesAndCommandsCrossTheTty) {
    SimModemProcess modem;
    ASSERT_FALSE(modem.tty().empty()) << "nwmngr-simmodem did not start";

    ProcessResult r = run_over_tty(modem, R"(set ro.ruv_epdg_support 1
set ro.operator.optr OP07
send 602 wifi=1
# A state change at the far side: its code arrives unsolicited.
modem cgreg stat=2
expect listener 803 stat=2 wifi_state=1 raw_data="+CGREG: 2,\"1A2B\",\"01C3A1F0\",2,\"3F\""
send 801 mode=1
expect host 801 reply=1 result=0
send 802
expect host 802 reply=1 result=1 n=3 stat=2 lac="1A2B" ci="01C3A1F0" act=2 rac="3F"
)");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

    std::vector<std::string> commands;
    ASSERT_TRUE(modem.control("commands", &commands));
    const std::vector<std::string> want = {"CMD AT+CGREG=3", "CMD AT+CEREG=3", "CMD AT+CGREG?"};
    size_t next = 0;
    for (const auto &c : commands)
        if (next < want.size() && c == want[next])
            ++next;
    EXPECT_EQ(next, want.size()) << "the far side did not see the entity's commands in order";
}

TEST(TtyRelay, UnsolicitedLineInsideAResponse) {
    SimModemProcess modem;
    ASSERT_FALSE(modem.tty().empty()) << "nwmngr-simmodem did not start";
    // Goes out inside the next answer, after its first information line.
    ASSERT_TRUE(modem.control("urc-in-next +CEREG: 5"));

    ProcessResult r = run_over_tty(modem, R"(set ro.ruv_epdg_support 1
set ro.operator.optr OP07
send 808 rat=1 serial=4
# The operator answer reaches the entity without the code inside it...
expect cellinfo 102 result=0 data="+EOPS: 0,2,\"46692\",7\r\n"
# ...and the code reaches the main task as a code of its own, delivered by
# the tty's reader beside that answer, in no fixed order with it.
expect-seen listener 803 stat=5 raw_data="+CEREG: 5"
wait cellinfo 102 data~="+ECSRA"
wait idle
send 809
expect host 810 status=0 rat_type=3 serrial_no=4 plmn="46692" lac="1A2B" ci="01C3A1F0"
)");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(TtyRelay, AModemThatNeverAnswersTimesOutAndTheEntityGoesOn) {
    SimModemProcess modem;
    ASSERT_FALSE(modem.tty().empty()) << "nwmngr-simmodem did not start";

    ProcessResult r = run_over_tty(modem, R"(set ro.ruv_epdg_support 1
modem drop 1 AT+CGREG?
send 802
expect nwmngr 102 result=1 data=""
expect host 802 reply=1 result=-1
expect-log NWMNGR recv AT+CGREG? response ERROR
# The next command is answered as usual.
send 802
expect host 802 reply=1 result=1 n=2 stat=1
send 806 data=1
expect host 807 data=1
)",
                                   "500");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(TtyRelay, EchoSwitchedOffAndOnAgainMidRun) {
    SimModemProcess modem;
    ASSERT_FALSE(modem.tty().empty()) << "nwmngr-simmodem did not start";

    // The modem echoes at first; once the echo stops, every answer must
    // still be taken as the command's own.
    ProcessResult r = run_over_tty(modem, R"(set ro.ruv_epdg_support 1
send 802
expect host 802 reply=1 result=1 stat=1
modem echo off
modem cgreg stat=5
send 802
expect host 802 reply=1 result=1 stat=5
modem echo on
send 802
expect host 802 reply=1 result=1 stat=5
modem commands
)");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The switch went the V.250 way, which the modem manager sees too.
    EXPECT_TRUE(saw_command(modem, "ATE0"));
    EXPECT_TRUE(saw_command(modem, "ATE1"));
    // What the far side lists comes back over the tty, into the timeline.
    EXPECT_NE(r.out.find("modem: CMD AT+CGREG?\\nCMD ATE0\\n"), std::string::npos) << r.out;
}

// The far side hangs up while a read is held there.  The read fails at
// once, not at its time limit; the hang-up is logged at error level, and the
// run ends with a message and status 1, unless the scenario expects the line
// to drop: then it goes on, and commands fail at once.
TEST(TtyRelay, AHangUpEndsTheRunUnlessTheScenarioExpectsIt) {
    const std::string held = R"(set ro.ruv_epdg_support 1
modem delay 600000 AT+CGREG?
send 802
expect host 802 reply=1 result=-1
)";
    struct Case {
        const char *rest;
        int exit_code;
    };
    const Case cases[] = {
        {"modem cgreg stat=1\n", 1},
        {"expect-hangup\nsend 802\nexpect host 802 reply=1 result=-1\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rest);
        SimModemProcess modem;
        ASSERT_FALSE(modem.tty().empty()) << "nwmngr-simmodem did not start";
        ProcessResult r;
        std::thread host([&] { r = run_over_tty(modem, held + c.rest, "600000"); });
        bool seen = false;
        for (int i = 0; i < 1000 && !(seen = saw_command(modem, "AT+CGREG?")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        modem.finish();
        host.join();
        ASSERT_TRUE(seen) << "the read never reached the far side\n" << r.out << r.err;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_NE(r.out.find("log E MDMNGR:" + modem.tty() + ": the modem hung up ("),
                  std::string::npos)
            << r.out;
        const std::string told = "modem: " + modem.tty() + " hung up (";
        EXPECT_EQ(r.err.find(told) != std::string::npos, c.exit_code != 0) << r.err;
        // The run ended at the hang-up: the step after it never ran.
        EXPECT_EQ(r.out.find(":5: modem cgreg stat=1"), std::string::npos) << r.out;
    }
}

// With --reopen the run waits for the device to come back under its path,
// as a USB modem that re-enumerates: here a symbolic link moved to another
// nwmngr-simmodem before the first one ends.
TEST(TtyRelay, ReopenTakesUpTheDeviceAgainWhenItComesBack) {
    TempDir dir;
    const std::string link = dir.path() + "/ttyUSB0";
    auto point_to = [&](const std::string &tty) {
        const std::string next = link + ".next";
        ASSERT_EQ(::symlink(tty.c_str(), next.c_str()), 0);
        ASSERT_EQ(::rename(next.c_str(), link.c_str()), 0);
    };
    auto first = std::make_unique<SimModemProcess>();
    SimModemProcess second;
    ASSERT_FALSE(first->tty().empty() || second.tty().empty()) << "nwmngr-simmodem did not start";
    ASSERT_TRUE(second.control("cgreg stat=5"));
    point_to(first->tty());
    ProcessResult r;
    std::thread host([&] {
        TempDir scenario_dir;
        const std::string file = scenario_dir.write("reopen.scenario", R"(set ro.ruv_epdg_support 1
send 802
expect host 802 reply=1 result=1 stat=1
expect-log open again after the hang-up
send 802
expect host 802 reply=1 result=1 stat=5
)");
        r = run_process({NWMNGR_HOST_PATH, "--modem", link, "--reopen", "run", file});
    });
    bool seen = false;
    for (int i = 0; i < 1000 && !(seen = saw_command(*first, "AT+CGREG?")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    point_to(second.tty());
    first.reset(); // it ends: the line drops
    host.join();
    ASSERT_TRUE(seen) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(": the modem hung up ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("commands fail until it is back"), std::string::npos) << r.out;
}

// The entity reads the registration back to back from a modem that sends
// a stray final result code ahead of every fifth answer (0 to 50 ms before
// it).  Each answer names its read in the location, so a reply that carries
// another read's shows; the read a stray hits may be answered wrongly, no
// other is, and no answer reaches the listener as a notification.
TEST(TtyRelay, StrayFinalResultCodesForgeNoNotification) {
    constexpr int kReads = 20;
    auto lac = [](int read) {
        char text[16];
        std::snprintf(text, sizeof text, "%04X", read);
        return std::string(text);
    };
    for (const char *stray : {"OK", "ERROR"}) {
        SCOPED_TRACE(stray);
        std::atomic<int> reads{0};
        mdmngr_test::FakeModem far([&](const std::string &line) -> mdmngr_test::FakeModem::Reply {
            if (line != "AT+CGREG?")
                return mdmngr_test::FakeModem::answer(line, false, {});
            const int read = reads++;
            if (read % 5 == 1) {
                far.send({std::string("\r\n") + stray + "\r\n"});
                std::this_thread::sleep_for(std::chrono::milliseconds(read * 13 % 51));
            }
            return mdmngr_test::FakeModem::answer(
                line, false, {"+CGREG: 2,1,\"" + lac(read) + "\",\"01C3A1F0\",2"});
        });
        std::string scenario = "set ro.ruv_epdg_support 1\nset ro.operator.optr OP07\n";
        for (int read = 0; read < kReads; ++read)
            scenario += "send 802\nwait host 802 reply=1\n";
        scenario += "expect-none listener 803\n";
        TempDir dir;
        ProcessResult r = run_process({NWMNGR_HOST_PATH, "--modem", far.path(), "run",
                                       dir.write("strays.scenario", scenario)});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        int read = 0;
        std::istringstream out(r.out);
        for (std::string l; std::getline(out, l);) {
            if (l.find("-> HOST              802 EVENT_NWMNGR_GET_PS_REG_STATE (reply)") ==
                std::string::npos)
                continue;
            const bool own =
                l.find("result=1  n=2  stat=1  lac=\"" + lac(read) + "\"") != std::string::npos;
            EXPECT_TRUE(own || read % 5 == 1) << "read " << read << ": " << l;
            ++read;
        }
        EXPECT_EQ(read, kReads) << r.out;
    }
}

TEST(TtyRelay, TheDemoHoldsOverTheTty) {
    SimModemProcess modem;
    ASSERT_FALSE(modem.tty().empty()) << "nwmngr-simmodem did not start";
    // Every command of the demo, its codes and its state changes (sent in
    // band as AT#SIM=...) go through the tty.
    ProcessResult r = run_process({NWMNGR_HOST_PATH, "--modem", modem.tty(), "demo"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no event leaked"), std::string::npos) << r.out;
}

// The far side keeps what a run left, as a real modem does: the next run
// says so, and the demo puts nwmngr-simmodem back to its power-on state, so
// it holds after a run that changed the report mode and refused mode 3.
TEST(TtyRelay, AFarSideThatKeptItsStateIsNamedAndTheDemoResetsIt) {
    SimModemProcess modem;
    ASSERT_FALSE(modem.tty().empty()) << "nwmngr-simmodem did not start";
    const std::string change =
        "modem mode cgreg 0\nmodem reject-mode3 cgreg on\nmodem cgreg stat=0\n";
    ProcessResult first = run_over_tty(modem, change);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_EQ(first.out.find("before this run"), std::string::npos) << "a fresh modem";

    ProcessResult second = run_over_tty(modem, "start\n");
    EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("modem: the far side has taken "), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("'modem reset' at the top of a file"), std::string::npos);

    for (int run = 0; run < 2; ++run) {
        ProcessResult demo = run_process({NWMNGR_HOST_PATH, "--modem", modem.tty(), "demo"});
        EXPECT_EQ(demo.exit_code, 0) << "demo " << run << "\n" << demo.out << demo.err;
        EXPECT_NE(demo.out.find("put back to its power-on state for the demo"), std::string::npos);
        ASSERT_EQ(run_over_tty(modem, change).exit_code, 0);
    }
}

} // namespace
} // namespace nwmngr_test
