// A real AT modem on a serial device or a pseudo-terminal.  One reader
// thread frames the input and hands each line to the pairing (at_pairing.h);
// execute() writes a command and waits for the reader to see its final
// result code, and after a timeout first brings the channel back in step.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/mdmngr/at_lines.h"
#include "platform/mdmngr/at_pairing.h"
#include "platform/mdmngr/mdmngr_host.h"
#include "platform/mdmngr/mdmngr_log.h"
#include "platform/mdmngr/unique_fd.h"

namespace mdmngr {

namespace {

using Clock = std::chrono::steady_clock;

bool has_control_char(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

std::string errno_text(const char *what, int error = errno) {
    return std::string(what) + ": " + std::strerror(error);
}

// How often a hung-up device's path is tried again, with reopen on.
constexpr int kReopenEveryMs = 200;

// Opens path as the modem's terminal: raw, 8N1, 115200 baud, no flow
// control; invalid with the reason in *error.
UniqueFd open_terminal(const std::string &path, std::string *error) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        *error = errno_text("open");
        return fd;
    }
    termios tio{};
    if (!::isatty(fd.fd())) {
        *error = "not a terminal";
    } else if (::tcgetattr(fd.fd(), &tio) != 0) {
        *error = errno_text("tcgetattr");
    } else {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD | CS8;
        tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        if (::tcsetattr(fd.fd(), TCSANOW, &tio) == 0) {
            ::tcflush(fd.fd(), TCIOFLUSH);
            return fd;
        }
        *error = errno_text("tcsetattr");
    }
    fd.reset();
    return fd;
}

// What a write managed before its deadline.
enum class Written {
    all,
    part,    // some bytes went out: the modem has a piece of a line
    nothing, // the device took none before the deadline
    failed   // the device refused the write: it has gone
};

} // namespace

struct TtyModem::Impl final : AtPairing::CodeTest {
    TtyModem &self;
    const std::chrono::milliseconds timeout;

    UniqueFd fd;
    std::string path;
    UniqueFd wake_read, wake_write;
    std::thread reader;
    std::mutex cmd_mu;   // one command at a time
    int write_errno = 0; // why the last write failed; under cmd_mu

    // Guards what follows, the framing included: a timeout drops the
    // partial line the reader holds.
    std::mutex mu;
    std::condition_variable cv;
    bool dead = false; // the device went away
    std::string dead_why;
    size_t hang_ups = 0;
    bool reopen = false; // then wait for it to come back
    bool interrupted = false;
    AtLineFramer framer;
    AtPairing pairing;
    std::string code; // the reader's copy of a code, handed on outside mu

    Impl(TtyModem &s, std::chrono::milliseconds t) : self(s), timeout(t), pairing(*this, t) {}

    bool is_code(std::string_view line) override { return self.sink_is_code(line); }

    void on_bytes(std::string_view in) {
        std::unique_lock lock(mu);
        const auto now = Clock::now();
        for (;;) {
            const AtLineFramer::Took took = framer.take(in);
            if (took == AtLineFramer::Took::nothing)
                return;
            if (took == AtLineFramer::Took::overlong) {
                __android_log_print(kLogWarn, kLogTag,
                                    "line longer than %zu bytes from the modem dropped",
                                    kAtMaxLine);
                continue;
            }
            if (framer.nuls_removed() > 0)
                __android_log_print(kLogWarn, kLogTag,
                                    "NUL bytes taken out of a line from the modem: %zu",
                                    framer.nuls_removed());
            switch (pairing.take_line(framer.line(), now)) {
            case AtPairing::Use::ended:
            case AtPairing::Use::counted: // a waiting resynchronisation looks again
            case AtPairing::Use::resynchronised:
                cv.notify_all();
                break;
            case AtPairing::Use::code:
                // Sent on outside the lock, before the lines after it are
                // looked at, so a code goes out ahead of the answer it came in.
                code.assign(framer.line());
                lock.unlock();
                self.emit_code(code);
                lock.lock();
                break;
            default:
                break;
            }
        }
    }

    // The device has gone: every command fails from now on (until it is
    // open again).  mu held.
    void hang_up_locked(std::string why) {
        if (dead)
            return;
        __android_log_print(
            kLogError, kLogTag, "%s: the modem hung up (%s); %s", path.c_str(), why.c_str(),
            reopen ? "commands fail until it is back" : "commands fail from now on");
        ++hang_ups;
        dead = true;
        dead_why = std::move(why);
        cv.notify_all();
    }

    void hang_up(std::string why) {
        std::lock_guard lock(mu);
        hang_up_locked(std::move(why));
    }

    void read_loop() {
        while (read_until_hang_up() && reopen_wanted() && wait_for_device()) {
        }
    }

    bool reopen_wanted() {
        std::lock_guard lock(mu);
        return reopen;
    }

    // Reads until the device hangs up (true) or close() wakes the reader
    // (false).
    bool read_until_hang_up() {
        char buf[512];
        for (;;) {
            pollfd fds[2] = {{fd.fd(), POLLIN, 0}, {wake_read.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                hang_up(errno_text("poll"));
                return true;
            }
            if (fds[1].revents != 0)
                return false;
            if (fds[0].revents & POLLIN) {
                ssize_t n = ::read(fd.fd(), buf, sizeof buf);
                if (n > 0) {
                    on_bytes(std::string_view(buf, static_cast<size_t>(n)));
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                hang_up(n == 0 ? std::string("end of file") : errno_text("read"));
                return true;
            }
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                hang_up("the line dropped");
                return true;
            }
        }
    }

    // After a hang-up: tries the path again until it opens (true) or close()
    // wakes the reader (false).  The device comes back under the same
    // descriptor, so a command thread never holds a closed one.
    bool wait_for_device() {
        for (;;) {
            pollfd wake{wake_read.fd(), POLLIN, 0};
            if (::poll(&wake, 1, kReopenEveryMs) > 0)
                return false;
            std::string why;
            UniqueFd again = open_terminal(path, &why);
            if (!again.valid() || ::dup2(again.fd(), fd.fd()) < 0)
                continue;
            std::lock_guard lock(mu);
            dead = false;
            dead_why.clear();
            framer.reset();
            pairing.reset();
            __android_log_print(kLogInfo, kLogTag, "%s: open again after the hang-up",
                                path.c_str());
            return true;
        }
    }

    // Writes text, waiting for room until the deadline (one try when it has
    // passed).  Called without mu.
    Written write_all(std::string_view text, Clock::time_point deadline) {
        const size_t size = text.size();
        while (!text.empty()) {
            ssize_t n = ::write(fd.fd(), text.data(), text.size());
            if (n > 0) {
                text.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                write_errno = errno;
                return Written::failed;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return text.size() == size ? Written::nothing : Written::part;
            pollfd p{fd.fd(), POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
        return Written::all;
    }

    // Writes a marker; mu held on entry and on return.  False when the
    // device refused it.
    bool write_marker(std::unique_lock<std::mutex> &lock, Clock::time_point deadline) {
        pairing.marker_written(Clock::now());
        lock.unlock();
        const Written w = write_all(std::string(AtPairing::kMarker) + "\r", deadline);
        lock.lock();
        if (w == Written::nothing || w == Written::failed) {
            pairing.marker_unsent();
            __android_log_print(kLogWarn, kLogTag, "the marker \"%.*s\" could not be written",
                                static_cast<int>(AtPairing::kMarker.size()),
                                AtPairing::kMarker.data());
        }
        if (w == Written::failed) {
            hang_up_locked(errno_text("write", write_errno));
            return false;
        }
        return true;
    }

    // Brings the channel back in step before cmd goes out, within its
    // deadline.  mu held.  False when it could not (cmd is then not sent).
    bool resynchronise(std::unique_lock<std::mutex> &lock, std::string_view cmd,
                       Clock::time_point deadline) {
        while (!pairing.in_step()) {
            if (dead || interrupted)
                return false;
            const auto now = Clock::now();
            if (now >= deadline) {
                __android_log_print(
                    kLogWarn, kLogTag, "%.*s: not sent, the modem is not in step again since %s",
                    static_cast<int>(cmd.size()), cmd.data(), pairing.out_of_step_why().c_str());
                return false;
            }
            if (pairing.marker_wanted(now)) {
                if (!write_marker(lock, deadline))
                    return false;
                continue;
            }
            // Woken by every final result code, which may move the due time.
            cv.wait_until(lock, std::min(deadline, pairing.marker_due()));
        }
        return true;
    }

    // The running command got no final result code in time: it is owed,
    // its unfinished line is dropped, and a marker goes out at once if the
    // device takes it.  mu held.
    void give_up(std::unique_lock<std::mutex> &lock, std::string_view cmd) {
        pairing.give_up();
        __android_log_print(kLogWarn, kLogTag, "%.*s: %s; resynchronising with \"%.*s\"",
                            static_cast<int>(cmd.size()), cmd.data(),
                            interrupted ? "interrupted" : "no final result in time",
                            static_cast<int>(AtPairing::kMarker.size()), AtPairing::kMarker.data());
        if (size_t partial = framer.drop_partial(); partial > 0)
            __android_log_print(kLogWarn, kLogTag,
                                "unfinished line of %zu bytes from the modem dropped at a timeout",
                                partial);
        if (pairing.marker_wanted(Clock::now()))
            write_marker(lock, Clock::now());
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
    std::string why;
    UniqueFd fd = open_terminal(path, &why);
    if (!fd.valid())
        return fail(why);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(errno_text("pipe"));
    impl_->wake_read.reset(wake[0]);
    impl_->wake_write.reset(wake[1]);
    impl_->fd = std::move(fd);
    impl_->path = path;
    {
        std::lock_guard lock(impl_->mu);
        impl_->dead = false;
        impl_->dead_why.clear();
        impl_->hang_ups = 0;
        impl_->framer.reset();
        impl_->pairing.reset();
    }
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
    const auto deadline = Clock::now() + m.timeout;
    std::unique_lock lock(m.mu);
    if (!m.fd.valid() || m.dead || m.interrupted) {
        if (m.dead && !m.interrupted)
            __android_log_print(kLogWarn, kLogTag, "%.*s: not sent, the modem has hung up",
                                static_cast<int>(cmd.size()), cmd.data());
        failed.timed_out = m.interrupted;
        return failed;
    }
    m.pairing.settle_before(cmd, Clock::now());
    if (!m.resynchronise(lock, cmd, deadline)) {
        failed.timed_out = !m.dead;
        return failed;
    }
    m.pairing.begin(cmd, Clock::now());
    lock.unlock();
    const Written written = m.write_all(std::string(cmd) + "\r", deadline);
    lock.lock();
    if (written == Written::all)
        m.cv.wait_until(lock, deadline,
                        [&] { return m.pairing.done() || m.dead || m.interrupted; });
    if (m.pairing.done())
        return m.pairing.take_outcome();
    if (written == Written::nothing || written == Written::failed || m.dead) {
        m.pairing.abandon();
        if (written == Written::failed)
            m.hang_up_locked(errno_text("write", m.write_errno));
        return failed;
    }
    m.give_up(lock, cmd);
    failed.timed_out = true;
    return failed;
}

void TtyModem::set_reopen(bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->reopen = on;
}

size_t TtyModem::hang_ups() const {
    std::lock_guard lock(impl_->mu);
    return impl_->hang_ups;
}

bool TtyModem::hung_up(std::string *why) const {
    std::lock_guard lock(impl_->mu);
    if (why != nullptr)
        *why = impl_->dead_why;
    return impl_->dead;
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
