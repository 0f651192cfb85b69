// nwmngr-simmodem: the simulated modem on a terminal, speaking AT with
// V.250 framing, so a modem client (the modem manager's tty backend) can be
// tried through a real tty with the modem in another process.
//
//   nwmngr-simmodem [--tty PATH] [--no-echo] [--no-stdin] [--version]
//
// Without --tty it opens a pseudo-terminal pair, keeps the master side and
// prints the slave's path as the first line on standard output; the client
// opens that path.  With --tty it serves on that terminal.
//
// AT side: a command line ends at "\r"; its echo (unless "ATE0" or
// --no-echo) goes out when the modem takes the line up, after the answer of
// the line before; information text and result codes go out as
// "\r\n<text>\r\n".  A delayed answer keeps later lines waiting, as a busy
// modem does; unsolicited lines go out at once, also while an answer waits.
// "AT#SIM=<control line>" runs a control line (any but "quit") and answers
// OK, after what the line lists ("commands") as information text, or an
// error as "AT+CMEE=n" asks: ERROR, "+CME ERROR: 100", or with AT+CMEE=2
// "+CME ERROR: <the reason>".  It is run as it arrives, also while an
// answer is held, so "AT#SIM=release" or "AT#SIM=reset" always frees a
// modem that waits (a delay is at most 600000 ms, the host tool's longest
// wait).  A command line longer than 4096 bytes is
// answered ERROR whole, as a modem whose line buffer overflowed.
//
// Control (standard input, one line each; answered on standard output with
// "OK" or "ERROR <reason>", "commands" first lists "CMD <line>" lines): the
// language of platform/mdmngr/sim_control.h, plus
//   echo on|off
//   urc-in-next TEXT   TEXT inside the next answer: after its first
//                      information line, or before its result code
//   quit
// ("reset" also puts echo back as the program started, forgets the
// urc-in-next lines and sends a held answer at once, as release does).  A control line longer than 4096 bytes is answered
// "ERROR line longer than 4096 bytes" and passed over to its end; standard
// input that holds a NUL byte is no text and ends the program (status 2).
// The program ends at "quit", at the end of standard input (unless
// --no-stdin), and on SIGINT or SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/mdmngr/mdmngr_host.h"
#include "platform/mdmngr/sim_control.h"
#include "platform/mdmngr/unique_fd.h"
#include "tools/cli_conventions.h"
#include "tools/limits.h"

namespace {

using Clock = std::chrono::steady_clock;
using mdmngr::UniqueFd;

// The longest command line or control line taken; V.250 modems have a
// buffer of their own of some hundred bytes.
constexpr size_t kMaxLine = 4096;

// The in-band control line.
constexpr std::string_view kControlPrefix = "AT#SIM=";

static_assert(mdmngr::kSimMaxDelayMs == nwhost::kMaxTimeoutMs,
              "a delay is bounded by the host tool's longest wait");

volatile sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

bool set_raw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

class TtyServer final : public mdmngr::ModemBackend::LineSink {
  public:
    TtyServer(int tty, bool echo) : tty_(tty), echo_(echo), initial_echo_(echo) {
        sim_.attach(this);
    }
    ~TtyServer() { sim_.attach(nullptr); }

    bool is_code(std::string_view) override { return true; }
    void on_code(std::string_view line) override { send_text(line); }

    // One control line: true when it was taken.  *out gets what it lists
    // ("commands"), or the reason it was refused.
    bool control(std::string_view line, bool *quit, std::string *out) {
        out->clear();
        if (line == "quit") {
            *quit = true;
            return true;
        }
        if (line == "echo on" || line == "echo off") {
            echo_ = line == "echo on";
            return true;
        }
        if (line.substr(0, 12) == "urc-in-next ") {
            urc_in_next_.emplace_back(line.substr(12));
            return true;
        }
        std::string reply;
        if (mdmngr::sim_control(sim_, line, &reply) != 0) {
            *out = reply;
            return false;
        }
        if ((line == "release" || line == "reset") && pending_)
            pending_->due = Clock::now();
        if (line == "reset") {
            echo_ = initial_echo_;
            urc_in_next_.clear();
        }
        if (line == "commands") {
            size_t start = 0;
            while (start < reply.size()) {
                size_t end = reply.find('\n', start);
                *out += "CMD " + reply.substr(start, end - start) + "\n";
                start = end + 1;
            }
        } else {
            *out = reply; // what "changes" tells
        }
        return true;
    }

    // Bytes from the terminal: command lines end at "\r"; "\n" is ignored.
    void on_tty_bytes(const char *data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            char c = data[i];
            if (c == '\r') {
                if (overlong_)
                    send_text("ERROR");
                else if (pending_ && starts_with_nocase(partial_, kControlPrefix))
                    run_line(partial_); // not behind the held answer: it may free it
                else if (!partial_.empty())
                    queue_.push_back(partial_);
                partial_.clear();
                overlong_ = false;
            } else if (c != '\n' && partial_.size() < kMaxLine) {
                partial_.push_back(c);
            } else if (c != '\n') {
                // Run cut, the line would be some other command.
                overlong_ = true;
            }
        }
        run_queue();
    }

    // Sends a delayed answer that has come due, then what waited behind it.
    void on_time() {
        if (pending_ && Clock::now() >= pending_->due) {
            write_all(tty_, pending_->bytes);
            pending_.reset();
        }
        run_queue();
    }

    // Milliseconds until the delayed answer is due; -1 when none waits.
    int poll_timeout() const {
        if (!pending_)
            return -1;
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(pending_->due - Clock::now())
                .count();
        return left < 0 ? 0 : static_cast<int>(left) + 1;
    }

  private:
    struct Pending {
        Clock::time_point due;
        std::string bytes;
    };

    void send_text(std::string_view line) { write_all(tty_, "\r\n" + std::string(line) + "\r\n"); }

    void run_queue() {
        while (!pending_ && !queue_.empty()) {
            std::string line = std::move(queue_.front());
            queue_.pop_front();
            run_line(line);
        }
    }

    void run_line(const std::string &line) {
        if (echo_)
            write_all(tty_, line + "\r");
        if (starts_with_nocase(line, kControlPrefix)) {
            std::string listed;
            bool quit = false;
            const std::string_view control_line =
                std::string_view(line).substr(kControlPrefix.size());
            bool ok = control_line != "quit";
            if (ok)
                ok = control(control_line, &quit, &listed);
            else
                listed = "quit is taken on standard input only";
            // What a control line lists ("commands") goes back as information
            // text, so a client on the tty sees it as on standard output.
            for (size_t start = 0; ok && start < listed.size();) {
                size_t end = listed.find('\n', start);
                if (end == std::string::npos)
                    end = listed.size();
                send_text(std::string_view(listed).substr(start, end - start));
                start = end + 1;
            }
            // The reason goes to the tty only where the client asked for
            // errors in words.
            send_text(ok ? "OK" : sim_.error_result(listed));
            return;
        }
        auto a = sim_.answer(line);
        // V.250: "E" without a value is E0.
        if (a.outcome.ok && starts_with_nocase(line, "ATE") && line.size() <= 4)
            echo_ = line.size() == 4 && line[3] == '1';
        if (!a.outcome.answered)
            return;
        std::string bytes;
        bool inserted = urc_in_next_.empty();
        for (const auto &l : a.outcome.lines) {
            bytes += "\r\n" + l + "\r\n";
            if (!inserted) {
                bytes += take_urcs_in_next();
                inserted = true;
            }
        }
        if (!inserted)
            bytes += take_urcs_in_next();
        bytes += "\r\n" + a.outcome.final_line + "\r\n";
        if (a.delay.count() > 0)
            pending_ = Pending{Clock::now() + a.delay, std::move(bytes)};
        else
            write_all(tty_, bytes);
    }

    std::string take_urcs_in_next() {
        std::string out;
        for (const auto &u : urc_in_next_)
            out += "\r\n" + u + "\r\n";
        urc_in_next_.clear();
        return out;
    }

    int tty_;
    bool echo_;
    mdmngr::SimModem sim_;
    std::string partial_;
    bool overlong_ = false;
    const bool initial_echo_;
    std::deque<std::string> queue_;
    std::optional<Pending> pending_;
    std::vector<std::string> urc_in_next_;
};

constexpr const char *kProgram = "nwmngr-simmodem";

constexpr const char *kControlHelp =
    "Control lines on standard input, each answered \"OK\" or \"ERROR <reason>\":\n"
    "  cgreg|cereg|c5greg [stat=N] [lac=HEX|tac=HEX] [ci=HEX] [act=N] [rac=HEX]\n"
    "              [nssai=NSSAI] [cause_type=N] [reject_cause=N]   one change of state\n"
    "  mode cgreg|cereg|c5greg N   report mode, as AT+CGREG=N sets it\n"
    "  reject-mode3 cgreg|cereg|c5greg on|off\n"
    "  5gs-only on|off             +CGREG/+CEREG not registered (a standalone 5G network)\n"
    "  5gs on|off                  off: a modem without +C5GREG\n"
    "  operator PLMN [ACT]         csra N\n"
    "  c2k RAT,SID,NID,BAND,BSID,SECTOR,PN,CHANNEL\n"
    "  fail N PREFIX [FINAL]       delay MS PREFIX [N]       drop N PREFIX\n"
    "  release                     clear                     (PREFIX * = any)\n"
    "  malformed LINE              LINE with values 27.007 has no room for, on purpose\n"
    "  reset                       back to the power-on state\n"
    "  changes                     command and control lines since then\n"
    "  urc TEXT                    TEXT now, unsolicited\n"
    "  urc-in-next TEXT            TEXT inside the next answer\n"
    "  echo on|off                 commands                  quit\n"
    "Values outside 27.007's ranges are refused (stat 0-11, act 0-16, ...); a delay is\n"
    "at most 600000 ms.  AT#SIM= lines run as they arrive, also while an answer is\n"
    "held, so AT#SIM=release and AT#SIM=reset always free the modem.\n"
    "The program ends at quit, at the end of standard input (unless --no-stdin),\n"
    "and on SIGINT or SIGTERM.";

struct SimOptions {
    std::string tty_path;
    bool echo = true;
    bool read_stdin = true;
};

// 0 with *options filled; otherwise the exit status to end with at once.
int parse_command_line(int argc, char **argv, SimOptions *options, bool *exit_now) {
    *exit_now = false;
    CLI::App app{
        "nwmngr-simmodem: runs the simulated modem (3GPP TS 27.007 +CGREG/+CEREG/+C5GREG,\n"
        "ATI, +CGMI, +CGMM, +CGMR, +CGSN, +COPS, +CSQ, +CMEE; +EOPS, +ECSRA, +EC2KCELL) on\n"
        "a new pseudo-terminal, whose slave path is printed first, or on the terminal PATH.\n"
        "\"AT#SIM=<control line>\" runs a control line."};
    nwtools::add_version_flag(app, kProgram);
    app.add_option("--tty", options->tty_path,
                   "serve on this terminal instead of a new pseudo-terminal")
        ->type_name("PATH");
    bool no_echo = false, no_stdin = false;
    app.add_flag("--no-echo", no_echo, "start with echo off, as after ATE0");
    app.add_flag("--no-stdin", no_stdin, "read no control lines from standard input");
    app.footer(kControlHelp);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        *exit_now = true;
        return nwtools::exit_after_parse_error(app, e, kProgram);
    }
    options->echo = !no_echo;
    options->read_stdin = !no_stdin;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    SimOptions options;
    bool exit_now = false;
    int rc = parse_command_line(argc, argv, &options, &exit_now);
    if (exit_now)
        return rc;
    std::string tty_path = options.tty_path;
    const bool echo = options.echo, read_stdin = options.read_stdin;
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    UniqueFd tty, slave_keeper;
    if (tty_path.empty()) {
        tty.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!tty.valid() || ::grantpt(tty.fd()) != 0 || ::unlockpt(tty.fd()) != 0) {
            std::fprintf(stderr, "nwmngr-simmodem: no pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        const char *name = ::ptsname(tty.fd());
        if (name == nullptr) {
            std::fprintf(stderr, "nwmngr-simmodem: ptsname: %s\n", std::strerror(errno));
            return 1;
        }
        tty_path = name;
        // Holding the slave open keeps the master readable while no client
        // has it open, and fixes the line discipline raw before one does.
        slave_keeper.reset(::open(tty_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave_keeper.valid() || !set_raw(slave_keeper.fd())) {
            std::fprintf(stderr, "nwmngr-simmodem: %s: %s\n", tty_path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    } else {
        tty.reset(::open(tty_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!tty.valid() || !::isatty(tty.fd()) || !set_raw(tty.fd())) {
            std::fprintf(stderr, "nwmngr-simmodem: %s: %s\n", tty_path.c_str(),
                         tty.valid() ? "not a terminal" : std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", tty_path.c_str());
    std::fflush(stdout);

    TtyServer server(tty.fd(), echo);
    auto refuse_long_line = [] {
        std::printf("ERROR line longer than %zu bytes\n", kMaxLine);
        std::fflush(stdout);
    };
    std::string stdin_partial;
    bool stdin_overlong = false;
    bool quit = false;
    while (!quit && !g_stop) {
        pollfd fds[2] = {{tty.fd(), POLLIN, 0}, {read_stdin ? 0 : -1, POLLIN, 0}};
        int r = ::poll(fds, 2, server.poll_timeout());
        if (r < 0 && errno != EINTR) {
            std::perror("nwmngr-simmodem: poll");
            return 1;
        }
        if (r > 0 && (fds[0].revents & POLLIN)) {
            char buf[512];
            ssize_t n = ::read(tty.fd(), buf, sizeof buf);
            if (n > 0)
                server.on_tty_bytes(buf, static_cast<size_t>(n));
        } else if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // No client on a terminal we do not hold both sides of.
            ::poll(nullptr, 0, 50);
        }
        if (r > 0 && fds[1].revents != 0) {
            char buf[512];
            ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            if (std::memchr(buf, '\0', static_cast<size_t>(n)) != nullptr) {
                // Not text: a file or device given by mistake, which could
                // otherwise feed it for ever.
                std::fprintf(stderr,
                             "%s: standard input holds a NUL byte; control lines are "
                             "text\n",
                             kProgram);
                return 2;
            }
            stdin_partial.append(buf, static_cast<size_t>(n));
            size_t nl;
            while (!quit && (nl = stdin_partial.find('\n')) != std::string::npos) {
                std::string line = stdin_partial.substr(0, nl);
                stdin_partial.erase(0, nl + 1);
                if (stdin_overlong) {
                    stdin_overlong = false; // the end of the line passed over
                    continue;
                }
                if (line.size() > kMaxLine) {
                    // Past the limit in the read that also brought its end.
                    refuse_long_line();
                    continue;
                }
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty())
                    continue;
                std::string text;
                if (server.control(line, &quit, &text))
                    std::printf("%sOK\n", text.c_str());
                else
                    std::printf("ERROR %s\n", text.c_str());
                std::fflush(stdout);
            }
            if (stdin_partial.size() > kMaxLine) {
                // Said once, then passed over to its end in pieces.
                if (!stdin_overlong)
                    refuse_long_line();
                stdin_overlong = true;
                stdin_partial.clear();
            }
        }
        server.on_time();
    }
    return 0;
}
