// One command and one reply on the supplicant's control socket.  The
// supplicant may push unsolicited event messages ("<3>CTRL-EVENT-...") at
// any time; they are skipped.  The whole exchange has one deadline, which
// neither skipped messages nor signals move.
//
// Until the connect, anyone who may write the client's socket file could
// queue datagrams on it, even from a socket bound under the server's name
// (whoever can write the directory can take that name for a moment); from the
// connect on, the kernel lets only the server send.  So whatever is queued
// before the command goes out is dropped, and a reply counts only when it
// comes from the server's own address.
#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>

#include "base/nwmngr_log.h"
#include "base/scope_exit.h"
#include "supplicant/control_client.h"
#include "supplicant/socket_paths.h"

namespace {

// One datagram as large as the caller's reply, with room for the zero.
constexpr size_t kReceiveBufferSize = WSL_REPLY_SIZE;
constexpr size_t kReceiveLimit = kReceiveBufferSize - 1;

// Monotonic: a change of the wall clock neither ends nor stretches a wait.
using exchange_clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kExchangeTime{5000};

// Whole milliseconds left, rounded up so that a wait never ends before the
// deadline; 0 once it has passed.
int remaining_ms(exchange_clock::time_point deadline) {
    const exchange_clock::duration left = deadline - exchange_clock::now();
    if (left <= exchange_clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// A socket's address as the kernel reports it; len says how much counts.
struct unix_sender {
    sockaddr_un addr;
    socklen_t len;
};

unix_sender empty_sender() {
    unix_sender sender;
    memset(&sender, 0, sizeof(sender));
    sender.len = sizeof(sender.addr);
    return sender;
}

bool same_sender(const unix_sender &a, const unix_sender &b) {
    const socklen_t len = std::min<socklen_t>(a.len, sizeof(a.addr));
    return a.len == b.len && memcmp(&a.addr, &b.addr, len) == 0;
}

// The sender's path for the log, always terminated (a path that fills
// sun_path comes without its zero) and one line of printable characters:
// whoever sent it chose it.
struct sender_text {
    char text[WSL_SOCKET_PATH_SIZE + 1];
};

sender_text describe(const unix_sender &sender) {
    sender_text out;
    memset(&out, 0, sizeof(out));
    constexpr size_t kPathAt = offsetof(sockaddr_un, sun_path);
    const size_t room =
        sender.len > kPathAt ? std::min<size_t>(sender.len - kPathAt, WSL_SOCKET_PATH_SIZE) : 0;
    if (room == 0) {
        memcpy(out.text, "(unnamed)", sizeof("(unnamed)"));
    } else if (sender.addr.sun_path[0] == '\0') {
        memcpy(out.text, "(abstract)", sizeof("(abstract)"));
    } else {
        const size_t n = strnlen(sender.addr.sun_path, room);
        for (size_t i = 0; i < n; i++) {
            const char c = sender.addr.sun_path[i];
            out.text[i] = c >= ' ' && c <= '~' ? c : '?';
        }
    }
    return out;
}

// Drops every datagram queued so far; false when the deadline passed first
// (a sender that never stops).  A failed receive ends the emptying: an
// error that lasts shows again in the wait.  errno comes back as it was:
// the timeout and empty-reply lines print whatever it held before the
// exchange, not the EAGAIN that ends every emptying.
bool drop_queued(int fd, char *buf, exchange_clock::time_point deadline) {
    const int saved_errno = errno;
    scope_exit restore_errno([saved_errno] { errno = saved_errno; });
    for (;;) {
        if (remaining_ms(deadline) == 0)
            return false;
        unix_sender from = empty_sender();
        const ssize_t got = recvfrom(fd, buf, kReceiveLimit, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from.addr), &from.len);
        if (got < 0)
            return true;
        NWMNGR_LOGE("ctrl_sock drop queued datagram(len %d), from=%s", static_cast<int>(got),
                    describe(from).text);
    }
}

// 1 when a datagram can be read, 0 when the deadline passed, -1 when the
// wait failed or the socket has only an error to give (logged).
int wait_readable(int fd, exchange_clock::time_point deadline) {
    for (;;) {
        const int wait_ms = remaining_ms(deadline);
        if (wait_ms == 0)
            return 0;
        // poll, not select: in a host with many open files the descriptor
        // may lie at or above FD_SETSIZE, where FD_SET writes out of bounds.
        pollfd pfd;
        pfd.fd = fd;
        pfd.events = POLLIN;
        pfd.revents = 0;
        const int ready = poll(&pfd, 1, wait_ms);
        if (ready < 0 && errno == EINTR)
            continue; // the deadline stands
        if (ready < 0) {
            NWMNGR_LOGE("ctrl_sock fd select Fail(%d)", errno);
            return -1;
        }
        if (ready == 0)
            return 0;
        // Only an error or hang-up condition on the socket, nothing to read.
        if ((pfd.revents & POLLIN) == 0) {
            NWMNGR_LOGE("ctrl_sock FD_ISSET error(%d)", errno);
            return -1;
        }
        return 1;
    }
}

} // namespace

int32_t nwmngr_wsl_poll_wpa_info(const char *cmd, int32_t cmd_len, char reply[WSL_REPLY_SIZE],
                                 wsl_ctrl_conn_t *conn) {
    char buf[kReceiveBufferSize];
    memset(buf, 0, sizeof(buf));

    if (conn->state == 0 && nwmngr_wsl_connect_wpa(conn) != 0) {
        NWMNGR_LOGE("ctrl_sock not connected");
        return -1;
    }
    scope_exit close_on_failure([conn] { nwmngr_wsl_close_wpa(conn); });
    const exchange_clock::time_point deadline = exchange_clock::now() + kExchangeTime;

    if (!drop_queued(conn->fd, buf, deadline)) {
        NWMNGR_LOGE("ctrl_sock fd select timeout(%d)", errno);
        return -1;
    }
    ssize_t sent = send(conn->fd, cmd, static_cast<size_t>(cmd_len), 0);
    if (sent <= 0) {
        // The command is bytes with a count, not necessarily terminated.
        NWMNGR_LOGE("ctrl_sock send poll cmd<%.*s> Fail(%d, %d)",
                    cmd_len > 0 ? static_cast<int>(cmd_len) : 0, cmd, static_cast<int>(sent),
                    errno);
        return -1;
    }
    // The address the server bound, which may name the same file in other
    // words than the server path does.
    unix_sender server = empty_sender();
    if (getpeername(conn->fd, reinterpret_cast<sockaddr *>(&server.addr), &server.len) != 0) {
        NWMNGR_LOGE("ctrl_sock get server address fail(%d)", errno);
        return -1;
    }

    for (;;) {
        const int ready = wait_readable(conn->fd, deadline);
        if (ready < 0)
            return -1;
        if (ready == 0) {
            NWMNGR_LOGE("ctrl_sock fd select timeout(%d)", errno);
            return -1;
        }

        unix_sender from = empty_sender();
        ssize_t got = recvfrom(conn->fd, buf, kReceiveLimit, 0,
                               reinterpret_cast<sockaddr *>(&from.addr), &from.len);
        if (got < 0) {
            NWMNGR_LOGE("ctrl_sock connection error(%d)", errno);
            return -1;
        }
        if (!same_sender(from, server)) {
            NWMNGR_LOGE("ctrl_sock drop datagram not from server(len %d), from=%s",
                        static_cast<int>(got), describe(from).text);
            continue;
        }
        if (got == 0) {
            NWMNGR_LOGE("ctrl_sock connection terminated(%d)", errno);
            return -1;
        }
        buf[got] = '\0';
        if (buf[0] == '<')
            continue; // an event message, not the reply

        // The caller's buffer is zero-filled and larger than the limit, so
        // the reply stays a terminated text.
        memcpy(reply, buf, static_cast<size_t>(got));
        close_on_failure.release();
        return 0;
    }
}
