/*
 * Plays the modem's side of a pseudo-terminal on one thread, which polls the master, cuts the
 * input into lines at "\r", queues them and writes what the script returns. A held reply stops the
 * answering but not the reading. The lock mu_ guards the flags, the release count and the record
 * of lines shared with the test's thread, while write_mu_ guards writing and closing the master.
 */
#include "tests/mdmngr/tty_fake_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace mdmngr_test {

using namespace std::chrono_literals;

FakeModem::FakeModem(Script script) : script_(std::move(script)) {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[128] = {};
    // On failure path_ stays empty and no thread starts.
    if (!master_.valid() || ::grantpt(master_.fd()) != 0 || ::unlockpt(master_.fd()) != 0 ||
        ::ptsname_r(master_.fd(), name, sizeof name) != 0)
        return;
    path_ = name;
    thread_ = std::thread([this] { run(); });
}

FakeModem::~FakeModem() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        cv_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::string> FakeModem::received() const {
    std::lock_guard lock(mu_);
    return received_;
}

bool FakeModem::wait_received(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
}

void FakeModem::release() {
    std::lock_guard lock(mu_);
    // Releases are counted, so one that comes before its hold is kept and ends that hold at once.
    ++releases_;
    cv_.notify_all();
}

void FakeModem::send(const std::vector<std::string> &pieces) {
    for (const auto &p : pieces)
        write_piece(p);
}

void FakeModem::hang_up() {
    std::unique_lock lock(mu_);
    hang_up_asked_ = true;
    // Returns once run() has closed the master, or at once when no thread was started.
    cv_.wait(lock, [&] { return hung_up_ || !thread_.joinable(); });
}

FakeModem::Reply FakeModem::answer(const std::string &line, bool echo,
                                   std::vector<std::string> info, const std::string &final_line) {
    Reply r;
    // For "AT+CGREG?" with echo and one info line this makes three pieces: "AT+CGREG?\r", the info
    // line between line ends, and "\r\nOK\r\n".
    if (echo)
        r.pieces.push_back(line + "\r");
    for (const auto &i : info)
        r.pieces.push_back("\r\n" + i + "\r\n");
    r.pieces.push_back("\r\n" + final_line + "\r\n");
    return r;
}

void FakeModem::write_piece(std::string_view piece) {
    // Held for one piece at a time: pieces sent by the test may fall between those of an answer,
    // never inside one.
    std::lock_guard lock(write_mu_);
    if (!master_.valid())
        return;
    while (!piece.empty()) {
        ssize_t n = ::write(master_.fd(), piece.data(), piece.size());
        if (n > 0) {
            piece.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            std::this_thread::sleep_for(1ms);
        } else {
            return;
        }
    }
    ::tcdrain(master_.fd());
    // Apart from the next piece, so the client's reader sees them apart.
    std::this_thread::sleep_for(2ms);
}

void FakeModem::run() {
    std::deque<std::string> waiting;
    std::string partial;
    bool holding = false;
    std::vector<std::string> late;
    for (;;) {
        {
            std::unique_lock lock(mu_);
            if (hang_up_asked_) {
                // Closed here, where it is read, never under a read.
                std::lock_guard write_lock(write_mu_);
                master_.reset();
                hung_up_ = true;
                cv_.notify_all();
                return;
            }
            if (stop_)
                return;
        }
        // The 10 ms limit lets the loop notice a stop, hang-up or release while the client is
        // silent.
        pollfd p{master_.fd(), POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            ssize_t n = ::read(master_.fd(), buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\r') {
                    // Lines are recorded on arrival, even during a hold, so wait_received() can
                    // see a line that is not answered yet. An unfinished line stays in partial for
                    // the next read.
                    std::lock_guard lock(mu_);
                    received_.push_back(partial);
                    waiting.push_back(partial);
                    partial.clear();
                    cv_.notify_all();
                } else if (buf[i] != '\n') {
                    partial.push_back(buf[i]);
                }
            }
        }
        if (holding) {
            std::unique_lock lock(mu_);
            if (releases_ == 0)
                continue;
            --releases_;
            // Unlocked before writing, because each piece sleeps and would keep received() and
            // release() waiting.
            lock.unlock();
            holding = false;
            send(late);
        }
        // If the first of three queued lines holds, the other two stay queued until its late
        // pieces are out. The script runs without mu_, so it may call received().
        while (!holding && !waiting.empty()) {
            Reply r = script_(waiting.front());
            waiting.pop_front();
            send(r.pieces);
            holding = r.hold;
            late = std::move(r.late);
        }
    }
}

} // namespace mdmngr_test
