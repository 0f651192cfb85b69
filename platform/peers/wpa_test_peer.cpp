/*
 * Plays a supplicant's control socket for tests: a Unix datagram socket whose single thread logs
 * each command and answers it. serve() waits for datagrams and for wake(), and passes a command to
 * handle(), which has answer() form the reply and then sends or parks it. The test's calls and the
 * thread share the settings, the log and the parked replies under mu_. The socket is bound before
 * the constructor returns, so a client can send at once; if setup fails, error_ says why and no
 * thread runs.
 */
#include "platform/peers/wpa_test_peer.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace {

// The size of the receive buffer; recvfrom() cuts a longer datagram to this length.
constexpr size_t kMaxCommand = 8192;

std::string lower(std::string s) {
    // The parameter is unsigned char because std::tolower() is undefined for negative values,
    // which a plain char can yield.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool make_address(const std::string &path, sockaddr_un *addr) {
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    // Equality is refused too, which leaves room for the terminating zero from memset(): with the
    // 108 bytes of Linux the longest path is 107.
    if (path.empty() || path.size() >= sizeof(addr->sun_path))
        return false;
    memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

} // namespace

wpa_test_peer::wpa_test_peer(std::string path) : path_(std::move(path)) {
    sockaddr_un addr;
    if (!make_address(path_, &addr)) {
        error_ = "path does not fit a Unix-domain address: " + path_;
        return;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::string("socket: ") + strerror(errno);
        return;
    }
    // A socket file left by an earlier run would make bind() fail with EADDRINUSE.
    unlink(path_.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        error_ = "bind " + path_ + ": " + strerror(errno);
        close(fd);
        return;
    }
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        error_ = std::string("eventfd: ") + strerror(errno);
        close(fd);
        unlink(path_.c_str());
        return;
    }
    // Set only once everything has succeeded, so the destructor closes and unlinks only a complete
    // setup. The thread starts last because serve() uses both descriptors.
    fd_ = fd;
    thread_ = std::thread([this] { serve(); });
}

wpa_test_peer::~wpa_test_peer() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Set before wake(), so that the thread finds it when poll() returns.
            stop_ = true;
        }
        wake();
        thread_.join();
    }
    // Closed only after the join, as the thread polls and sends on these descriptors until it
    // ends.
    if (fd_ >= 0) {
        close(fd_);
        unlink(path_.c_str());
    }
    if (wake_fd_ >= 0)
        close(wake_fd_);
}

void wpa_test_peer::add_bss(wpa_test_bss bss) {
    std::lock_guard<std::mutex> lock(mu_);
    bss_.push_back(std::move(bss));
}

void wpa_test_peer::set_reply(wpa_peer_reply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_ = reply;
}

void wpa_test_peer::set_events_before_reply(int count) {
    std::lock_guard<std::mutex> lock(mu_);
    events_before_reply_ = count;
}

void wpa_test_peer::hold_replies(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        hold_ = hold;
    }
    wake();
}

std::vector<std::string> wpa_test_peer::commands() const {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
}

// Counts all commands since construction, not just those that arrive during the wait.
bool wpa_test_peer::wait_commands(size_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return commands_.size() >= count; });
}

std::string wpa_test_peer::bss_reply(const wpa_test_bss &bss, int id) {
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    for (uint8_t b : bss.ies) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0f];
    }
    std::string out;
    out += "id=" + std::to_string(id) + "\n";
    out += "bssid=" + lower(bss.bssid) + "\n";
    out += "freq=" + std::to_string(bss.freq) + "\n";
    out += "beacon_int=100\n";
    out += "capabilities=0x0411\n";
    out += "level=-45\n";
    out += "ie=" + hex + "\n";
    out += "flags=[ESS]\n";
    out += "ssid=" + bss.ssid + "\n";
    return out;
}

void wpa_test_peer::wake() {
    uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof(one)) < 0) {
        // The counter cannot overflow in a test's lifetime; a failed write
        // only means the thread is already awake.
    }
}

void wpa_test_peer::serve() {
    std::vector<char> buf(kMaxCommand);
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents & POLLIN) {
            // Reading sets the counter back to zero; otherwise poll() would return at once on each
            // round.
            uint64_t count;
            (void)!read(wake_fd_, &count, sizeof(count));
        }
        // Taken out under the lock but sent without it, so a slow send does not block the test's
        // calls.
        std::deque<outgoing> release;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stop_)
                return;
            if (!hold_)
                release.swap(held_);
        }
        for (const outgoing &out : release)
            send_to(out);
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        sockaddr_un from;
        socklen_t from_len = sizeof(from);
        memset(&from, 0, sizeof(from));
        wpa_peer_reply mode;
        {
            // The mode has to be known before the receive, since it decides between taking and
            // peeking.
            std::lock_guard<std::mutex> lock(mu_);
            mode = reply_;
        }
        // In reset mode the command stays queued (only peeked), so that the
        // disconnect below finds it and flags the client's socket.
        int flags = mode == wpa_peer_reply::reset ? MSG_PEEK : 0;
        ssize_t n = recvfrom(fd_, buf.data(), buf.size(), flags,
                             reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0)
            continue;
        std::string command(buf.data(), static_cast<size_t>(n));
        // A path that fills sun_path comes without its zero.
        std::string client;
        // An unbound client has no path, so client stays empty and send_to() will drop the reply.
        if (from_len > offsetof(sockaddr_un, sun_path)) {
            size_t room =
                std::min<size_t>(from_len - offsetof(sockaddr_un, sun_path), sizeof(from.sun_path));
            client.assign(from.sun_path, strnlen(from.sun_path, room));
        }

        if (mode == wpa_peer_reply::reset) {
            // A datagram socket connected to its client, then disconnected
            // with data still queued, leaves ECONNRESET on the client.
            {
                std::lock_guard<std::mutex> lock(mu_);
                commands_.push_back(command);
            }
            cv_.notify_all();
            sockaddr_un unspec;
            memset(&unspec, 0, sizeof(unspec));
            unspec.sun_family = AF_UNSPEC;
            // AF_UNSPEC dissolves the connection, so that other clients can reach the socket
            // again. If the connect fails, as it does for an unbound client, the peeked command
            // must still be removed, or poll() would report it forever.
            if (connect(fd_, reinterpret_cast<sockaddr *>(&from), from_len) == 0)
                connect(fd_, reinterpret_cast<sockaddr *>(&unspec), sizeof(unspec));
            else
                (void)!recv(fd_, buf.data(), buf.size(), 0); // drop it all the same
            continue;
        }
        handle(command, client);
    }
}

void wpa_test_peer::handle(const std::string &command, const std::string &from) {
    outgoing out;
    out.to = from;
    bool hold;
    {
        std::lock_guard<std::mutex> lock(mu_);
        commands_.push_back(command);
        // The reply is fixed here, so a later add_bss() or set_reply() does not alter one that is
        // parked.
        out.datagrams = answer(command);
        hold = hold_;
        // Checked and parked under one lock; otherwise a release in between could miss this reply
        // and leave it waiting for the next wake-up.
        if (hold)
            held_.push_back(out);
    }
    // The command is logged before any reply goes out, so a client that has its answer can rely on
    // finding it in commands().
    cv_.notify_all();
    if (!hold)
        send_to(out);
}

// Called with mu_ held.
std::vector<std::string> wpa_test_peer::answer(const std::string &command) {
    std::vector<std::string> datagrams;
    // Silence covers the events as well: nothing at all is sent.
    if (reply_ == wpa_peer_reply::none)
        return datagrams;
    // Each event is a datagram of its own, sent ahead of the reply, so the client has to skip
    // them.
    for (int i = 0; i < events_before_reply_; i++)
        datagrams.push_back("<3>CTRL-EVENT-SCAN-RESULTS ");
    if (reply_ == wpa_peer_reply::empty) {
        datagrams.emplace_back();
        return datagrams;
    }

    std::string text;
    if (command == "PING") {
        text = "PONG\n";
    } else if (command.rfind("BSS ", 0) == 0) {
        std::string wanted = lower(command.substr(4));
        // With duplicate BSSIDs the first one added wins. Its position serves as the id in a
        // generated reply, while a raw_reply is sent unchanged.
        for (size_t i = 0; i < bss_.size(); i++) {
            if (lower(bss_[i].bssid) != wanted)
                continue;
            text = bss_[i].raw_reply.empty() ? bss_reply(bss_[i], static_cast<int>(i))
                                             : bss_[i].raw_reply;
            break;
        }
        // An unknown BSSID gets an empty datagram, as from the supplicant.
    } else {
        text = "UNKNOWN COMMAND\n";
    }
    if (reply_ == wpa_peer_reply::oversized && !text.empty()) {
        std::string pad = "padding=";
        // The + 1 is for the newline. "PONG\n" has 5 bytes, so the padding grows to
        // kOversizedReplyLength - 6 and the total is exactly kOversizedReplyLength.
        while (text.size() + pad.size() + 1 < kOversizedReplyLength)
            pad += 'x';
        text += pad + "\n";
    }
    datagrams.push_back(text);
    return datagrams;
}

void wpa_test_peer::send_to(const outgoing &out) {
    sockaddr_un addr;
    if (!make_address(out.to, &addr))
        return; // an unbound client cannot be answered
    // If the client has gone, sendto() fails, that datagram is dropped and the thread carries on.
    for (const std::string &d : out.datagrams)
        sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
}
