/*
 * A real AT modem on a serial device or a pseudo-terminal.  One reader
 * thread owns the input; execute() writes a command and waits for the reader
 * to see its final result code.
 */
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/mdmngr/at_lines.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/mdmngr/unique_fd.h"

namespace mdmngr {

namespace {

/* A line longer than this without a break is cut and taken as it stands. */
constexpr size_t kMaxLine = 4096;

bool has_control_char(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::toupper(x) != std::toupper(y))
            return false;
    }
    return true;
}

bool starts_with_any(std::string_view line, const std::vector<std::string> &prefixes) {
    for (const auto &p : prefixes)
        if (at_starts_with(line, p))
            return true;
    return false;
}

std::string errno_text(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

struct TtyModem::Impl {
    TtyModem &self;
    const std::chrono::milliseconds timeout;

    UniqueFd fd;
    UniqueFd wake_read, wake_write;
    std::thread reader;
    std::mutex cmd_mu; /* one command at a time */

    std::mutex mu;
    std::condition_variable cv;
    bool dead = false; /* the device went away */
    bool interrupted = false;
    bool expect_echo = false; /* the modem has been seen to echo */
    bool active = false;
    bool done = false;
    bool echo_seen = false;
    std::string cmd;
    std::vector<std::string> prefixes;
    AtOutcome current;
    /* A command ran out of time and its answer may still come: its lines
     * are not codes, and its final code ends nothing. */
    bool stale = false;
    std::vector<std::string> stale_prefixes;

    std::string partial; /* the reader's unfinished line */

    Impl(TtyModem &s, std::chrono::milliseconds t) : self(s), timeout(t) {}

    /* Decides where one line from the modem goes.  Returns true when it is
     * to be handed to the sink as unsolicited (done by the caller, outside
     * the lock). */
    bool take_line(const std::string &line) {
        std::lock_guard lock(mu);
        const FinalKind final_kind = at_final_kind(line);
        const bool stale_line = stale && starts_with_any(line, stale_prefixes);
        if (!active) {
            if (final_kind != FinalKind::none) {
                stale = false; /* the end of a late answer, or a stray code */
                return false;
            }
            return !stale_line;
        }
        if (!echo_seen && line == cmd) {
            echo_seen = true;
            expect_echo = true;
            stale = false;
            return false;
        }
        if (expect_echo && !echo_seen && stale) {
            /* Output of an earlier command that ran out of time: only a code
             * may still be of use, and its final code ends the late answer.
             * Without a timed-out command the modem is simply no longer
             * echoing, and its lines are this command's. */
            if (final_kind != FinalKind::none) {
                stale = false;
                return false;
            }
            return !stale_line && self.sink_is_code(line);
        }
        if (final_kind != FinalKind::none) {
            current.ok = final_kind == FinalKind::ok;
            current.final_line = line;
            if (equals_nocase(cmd, "ATE0") || !echo_seen)
                expect_echo = false;
            stale = false;
            active = false;
            done = true;
            cv.notify_all();
            return false;
        }
        if (stale_line && !starts_with_any(line, prefixes))
            return false;
        if (starts_with_any(line, prefixes)) {
            current.lines.push_back(line);
            return false;
        }
        if (self.sink_is_code(line))
            return true;
        current.lines.push_back(line);
        return false;
    }

    void on_line(const std::string &line) {
        if (line.empty())
            return;
        if (take_line(line))
            self.emit_code(line);
    }

    void on_bytes(const char *data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            char c = data[i];
            if (c == '\r' || c == '\n') {
                on_line(partial);
                partial.clear();
                continue;
            }
            partial.push_back(c);
            if (partial.size() >= kMaxLine) {
                on_line(partial);
                partial.clear();
            }
        }
    }

    void mark_dead() {
        std::lock_guard lock(mu);
        dead = true;
        cv.notify_all();
    }

    void read_loop() {
        char buf[512];
        for (;;) {
            pollfd fds[2] = {{fd.fd(), POLLIN, 0}, {wake_read.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                mark_dead();
                return;
            }
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents & POLLIN) {
                ssize_t n = ::read(fd.fd(), buf, sizeof buf);
                if (n > 0) {
                    on_bytes(buf, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                mark_dead();
                return;
            }
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                mark_dead();
                return;
            }
        }
    }

    /* Writes all of text before the deadline; false on failure. */
    bool write_all(std::string_view text, std::chrono::steady_clock::time_point deadline) {
        while (!text.empty()) {
            ssize_t n = ::write(fd.fd(), text.data(), text.size());
            if (n > 0) {
                text.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd.fd(), POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
        return true;
    }
};

TtyModem::TtyModem(std::chrono::milliseconds command_timeout)
    : impl_(new Impl(*this, command_timeout)) {}

TtyModem::~TtyModem() {
    close();
    attach(nullptr);
    delete impl_;
}

int TtyModem::open(const std::string &path, std::string *error) {
    auto fail = [&](std::string why) {
        if (error != nullptr)
            *error = path + ": " + why;
        return -1;
    };
    std::lock_guard cmd_lock(impl_->cmd_mu);
    if (impl_->fd.valid())
        return fail("already open");
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return fail(errno_text("open"));
    if (!::isatty(fd.fd()))
        return fail("not a terminal");
    termios tio{};
    if (::tcgetattr(fd.fd(), &tio) != 0)
        return fail(errno_text("tcgetattr"));
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(fd.fd(), TCSANOW, &tio) != 0)
        return fail(errno_text("tcsetattr"));
    ::tcflush(fd.fd(), TCIOFLUSH);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(errno_text("pipe"));
    impl_->wake_read.reset(wake[0]);
    impl_->wake_write.reset(wake[1]);
    impl_->fd = std::move(fd);
    {
        std::lock_guard lock(impl_->mu);
        impl_->dead = false;
        impl_->active = false;
        impl_->expect_echo = false;
        impl_->stale = false;
    }
    impl_->partial.clear();
    impl_->reader = std::thread([this] { impl_->read_loop(); });
    return 0;
}

void TtyModem::close() {
    std::lock_guard cmd_lock(impl_->cmd_mu);
    if (!impl_->fd.valid())
        return;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(impl_->wake_write.fd(), &byte, 1);
    impl_->reader.join();
    impl_->fd.reset();
    impl_->wake_read.reset();
    impl_->wake_write.reset();
}

bool TtyModem::is_open() const {
    return impl_->fd.valid();
}

AtOutcome TtyModem::execute(std::string_view cmd) {
    std::lock_guard cmd_lock(impl_->cmd_mu);
    Impl &m = *impl_;
    AtOutcome failed;
    if (cmd.empty() || has_control_char(cmd)) {
        failed.final_line = "ERROR";
        return failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + m.timeout;
    {
        std::lock_guard lock(m.mu);
        if (!m.fd.valid() || m.dead || m.interrupted) {
            failed.timed_out = m.interrupted;
            return failed;
        }
        m.cmd = cmd;
        m.prefixes = at_response_prefixes(cmd);
        m.current = AtOutcome{};
        m.echo_seen = false;
        m.done = false;
        m.active = true;
    }
    const bool written = m.write_all(std::string(cmd) + "\r", deadline);
    std::unique_lock lock(m.mu);
    if (written)
        m.cv.wait_until(lock, deadline, [&] { return m.done || m.dead || m.interrupted; });
    if (m.done)
        return m.current;
    m.active = false;
    failed.timed_out = written && !m.dead;
    if (failed.timed_out) {
        m.stale = true;
        m.stale_prefixes = m.prefixes;
    }
    return failed;
}

std::chrono::milliseconds TtyModem::command_timeout() const {
    return impl_->timeout;
}

void TtyModem::set_interrupted(bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->interrupted = on;
    impl_->cv.notify_all();
}

} // namespace mdmngr
