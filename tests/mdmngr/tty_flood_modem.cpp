/*
 * Floods a pseudo-terminal with codes while answering the command lines that arrive on it. The
 * reader thread gathers bytes into lines, asks the answer callback and queues its text; the writer
 * thread sends queued answers ahead of the next code. Only the writer writes to the terminal, so
 * an answer never lands inside a code. Answers go out even before start(), which releases the
 * codes alone. The queue and the start flag are shared under the mutex.
 */
#include "tests/mdmngr/tty_flood_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace mdmngr_test {

namespace {

// How often a thread that waits on the terminal looks whether to stop.
constexpr int kPollMs = 20;

} // namespace

FloodModem::FloodModem(uint64_t codes, Code code, Answer answer)
    : codes_(codes), code_(std::move(code)), answer_(std::move(answer)) {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    char name[128] = {};
    // If a step fails, path_ stays empty and no thread is started, so an empty path() tells the
    // caller of it.
    if (!master_.valid() || ::grantpt(master_.fd()) != 0 || ::unlockpt(master_.fd()) != 0 ||
        ::ptsname_r(master_.fd(), name, sizeof name) != 0)
        return;
    path_ = name;
    writer_ = std::thread([this] { write_loop(); });
    reader_ = std::thread([this] { read_loop(); });
}

FloodModem::~FloodModem() {
    stop_ = true;
    cv_.notify_all();
    if (writer_.joinable())
        writer_.join();
    if (reader_.joinable())
        reader_.join();
}

void FloodModem::start() {
    std::lock_guard lock(mu_);
    started_ = true;
    cv_.notify_all();
}

bool FloodModem::wait_written(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls the atomic count, as the writer signals no progress; with zero codes it returns true
    // at once.
    while (written_.load() < codes_) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return true;
}

bool FloodModem::write_whole(const std::string &text) {
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t n = ::write(master_.fd(), left.data(), left.size());
        if (n > 0) {
            left.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        // A full terminal gives EAGAIN on this non-blocking descriptor; the short poll then waits
        // for room yet lets stop_ be seen.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (stop_)
            return false;
        pollfd p{master_.fd(), POLLOUT, 0};
        ::poll(&p, 1, kPollMs);
    }
    return true;
}

void FloodModem::write_loop() {
    uint64_t next = 0;
    for (;;) {
        std::string text;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock,
                     [&] { return stop_ || !answers_.empty() || (started_ && next < codes_); });
            if (stop_)
                return;
            if (!answers_.empty()) {
                text = std::move(answers_.front());
                answers_.pop_front();
            }
        }
        // The reader queues no empty answer, so empty text means none was taken. The lock is
        // already released, so a blocked write holds up neither start() nor the reader.
        const bool is_code = text.empty();
        if (is_code)
            text = "\r\n" + code_(next) + "\r\n";
        if (!write_whole(text))
            return;
        // Counted only once written whole: after code 0 the count is 1.
        if (is_code)
            written_ = ++next;
    }
}

void FloodModem::read_loop() {
    // Kept across reads, so a command that arrives in pieces is joined up to its "\r".
    std::string line;
    while (!stop_) {
        pollfd p{master_.fd(), POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(master_.fd(), buf, sizeof buf);
        if (n <= 0) {
            // Nobody has the terminal open (yet or any more).
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\r') {
                line.push_back(buf[i]);
                continue;
            }
            std::string out = answer_(line);
            line.clear();
            if (out.empty())
                continue;
            std::lock_guard lock(mu_);
            answers_.push_back(std::move(out));
            cv_.notify_all();
        }
    }
}

} // namespace mdmngr_test
