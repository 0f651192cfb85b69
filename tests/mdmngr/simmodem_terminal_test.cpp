// nwmngr-simmodem as a user at a terminal meets it, through the tty
// modem on its pseudo-terminal: its own errors told on the tty as +CMEE
// asks, reset, and lines it cannot take.
#include <gtest/gtest.h>

#include "platform/mdmngr/mdmngr_host.h"
#include "tests/mdmngr/sim_process.h"

namespace {

using mdmngr::AtOutcome;
using mdmngr::TtyModem;
using mdmngr_test::SimModemProcess;
using namespace std::chrono_literals;

struct Terminal {
    Terminal() : modem(5s) {
        EXPECT_TRUE(process.ok()) << "nwmngr-simmodem did not start";
        std::string error;
        EXPECT_EQ(modem.open(process.tty(), &error), 0) << error;
    }
    SimModemProcess process;
    TtyModem modem;
};

TEST(SimModemTerminal, ControlErrorsAreExplainedOnTheTtyUnderCmee2) {
    Terminal t;
    AtOutcome plain = t.modem.execute("AT#SIM=frobnicate");
    EXPECT_EQ(plain.final_line, "ERROR");
    ASSERT_TRUE(t.modem.execute("AT+CMEE=1").ok);
    EXPECT_EQ(t.modem.execute("AT#SIM=frobnicate").final_line, "+CME ERROR: 100");
    ASSERT_TRUE(t.modem.execute("AT+CMEE=2").ok);
    EXPECT_EQ(t.modem.execute("AT#SIM=frobnicate").final_line,
              "+CME ERROR: unknown control command: frobnicate");
    EXPECT_EQ(t.modem.execute("AT#SIM=quit").final_line,
              "+CME ERROR: quit is taken on standard input only");
    EXPECT_EQ(t.modem.execute("AT+CGREG=9").final_line, "+CME ERROR: incorrect parameters");

    AtOutcome id = t.modem.execute("ATI");
    ASSERT_TRUE(id.ok);
    ASSERT_EQ(id.lines.size(), 4u);
    EXPECT_EQ(id.lines[0], "Manufacturer: NWMNGR");

    // reset: +CMEE back to 0, echo as at the start, the far side's state
    // and record of commands as at power-on.
    ASSERT_TRUE(t.modem.execute("AT#SIM=cgreg stat=0").ok);
    ASSERT_TRUE(t.modem.execute("AT#SIM=reset").ok);
    EXPECT_EQ(t.modem.execute("AT#SIM=frobnicate").final_line, "ERROR");
    AtOutcome read = t.modem.execute("AT+CGREG?");
    ASSERT_EQ(read.lines.size(), 1u);
    EXPECT_EQ(read.lines[0], "+CGREG: 2,1,\"1A2B\",\"01C3A1F0\",2,\"3F\"");
    std::vector<std::string> listed;
    ASSERT_TRUE(t.process.control("commands", &listed));
    EXPECT_EQ(listed, std::vector<std::string>{"AT+CGREG?"});
}

TEST(SimModemTerminal, AnOverlongCommandLineIsRefusedWhole) {
    Terminal t;
    // Cut at its limit the line would run as AT+CGREG=0.
    AtOutcome out = t.modem.execute("AT+CGREG=0" + std::string(5000, '0'));
    EXPECT_EQ(out.final_line, "ERROR");
    AtOutcome read = t.modem.execute("AT+CGREG?");
    ASSERT_EQ(read.lines.size(), 1u);
    EXPECT_EQ(read.lines[0].substr(0, 10), "+CGREG: 2,") << "the mode stayed 2";
}

} // namespace
