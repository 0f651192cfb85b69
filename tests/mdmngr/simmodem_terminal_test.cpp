// nwmngr-simmodem as a user at a terminal meets it, through the tty
// modem on its pseudo-terminal: its own errors told on the tty as +CMEE
// asks, reset, and lines it cannot take.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "platform/mdmngr/at_lines.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/mdmngr/unique_fd.h"
#include "tests/mdmngr/sim_process.h"

namespace {

using mdmngr::AtOutcome;
using mdmngr::TtyModem;
using mdmngr_test::SimModemProcess;
using namespace std::chrono_literals;

// The terminal as a user at it has it, with no client in between: lines
// typed whenever the user likes, the modem's lines as they come.
class RawTerminal {
  public:
    explicit RawTerminal(const std::string &path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        termios tio{};
        EXPECT_TRUE(fd_.valid() && ::tcgetattr(fd_.fd(), &tio) == 0) << path;
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_.fd(), TCSANOW, &tio);
    }
    void type(const std::string &line) {
        const std::string text = line + "\r";
        EXPECT_EQ(::write(fd_.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The modem's next line; nothing when none came in time.
    std::optional<std::string> line(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (framer_.take(pending_) == mdmngr::AtLineFramer::Took::line)
                return std::string(framer_.line());
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_.fd(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            const ssize_t n = ::read(fd_.fd(), buf_, sizeof buf_);
            if (n <= 0)
                return std::nullopt;
            pending_ = std::string_view(buf_, static_cast<size_t>(n));
        }
    }
    // The lines up to and with the next final result code.
    std::vector<std::string> answer() {
        std::vector<std::string> lines;
        while (auto l = line()) {
            lines.push_back(*l);
            if (mdmngr::at_final_kind(*l) != mdmngr::FinalKind::none)
                break;
        }
        return lines;
    }

  private:
    mdmngr::UniqueFd fd_;
    mdmngr::AtLineFramer framer_;
    char buf_[512];
    std::string_view pending_;
};

// One in-band line used to freeze the modem for 24.8 days, in-band release
// and reset waiting behind the answer they were to free.  The delay is
// refused now, the longest one taken is freed by either, and the line that
// waited behind the held answer is answered after it.
TEST(SimModemTerminal, AnInBandDelayCannotWedgeIt) {
    SimModemProcess process({"--no-echo"});
    ASSERT_TRUE(process.ok()) << "nwmngr-simmodem did not start";
    RawTerminal t(process.tty());
    using Lines = std::vector<std::string>;
    t.type("AT#SIM=delay 2147483647 AT+CSQ 1");
    EXPECT_EQ(t.answer(), Lines{"ERROR"});
    t.type("AT+CSQ");
    EXPECT_EQ(t.answer(), (Lines{"+CSQ: 20,99", "OK"}));
    for (const char *freeing : {"release", "reset"}) {
        SCOPED_TRACE(freeing);
        t.type("AT#SIM=delay 600000 AT+CSQ");
        EXPECT_EQ(t.answer(), Lines{"OK"});
        t.type("AT+CSQ");
        t.type("AT");
        EXPECT_EQ(t.line(200ms), std::nullopt) << "the answer was not held";
        t.type(std::string("AT#SIM=") + freeing);
        EXPECT_EQ(t.answer(), Lines{"OK"});
        EXPECT_EQ(t.answer(), (Lines{"+CSQ: 20,99", "OK"}));
        EXPECT_EQ(t.answer(), Lines{"OK"});
    }
}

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
