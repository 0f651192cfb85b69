// One command and one reply on the supplicant's control socket.  The
// supplicant may push unsolicited event messages ("<3>CTRL-EVENT-...") at
// any time; they are skipped, each skip starting a fresh wait.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include "base/nwmngr_log.h"
#include "base/scope_exit.h"
#include "supplicant/probe.h"

namespace {

// One datagram as large as the caller's reply, with room for the zero.
constexpr size_t kReceiveBufferSize = WSL_REPLY_SIZE;
constexpr size_t kReceiveLimit = kReceiveBufferSize - 1;
constexpr int kReplyWaitMs = 5000;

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

    ssize_t sent = send(conn->fd, cmd, static_cast<size_t>(cmd_len), 0);
    if (sent <= 0) {
        // The command is bytes with a count, not necessarily terminated.
        NWMNGR_LOGE("ctrl_sock send poll cmd<%.*s> Fail(%d, %d)",
                    cmd_len > 0 ? static_cast<int>(cmd_len) : 0, cmd, static_cast<int>(sent),
                    errno);
        return -1;
    }

    for (;;) {
        // poll, not select: in a host with many open files the descriptor
        // may lie at or above FD_SETSIZE, where FD_SET writes out of bounds.
        pollfd pfd;
        pfd.fd = conn->fd;
        pfd.events = POLLIN;
        pfd.revents = 0;
        int ready = poll(&pfd, 1, kReplyWaitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            NWMNGR_LOGE("ctrl_sock fd select Fail(%d)", errno);
            return -1;
        }
        if (ready == 0) {
            NWMNGR_LOGE("ctrl_sock fd select timeout(%d)", errno);
            return -1;
        }
        // Only an error or hang-up condition on the socket, nothing to read.
        if ((pfd.revents & POLLIN) == 0) {
            NWMNGR_LOGE("ctrl_sock FD_ISSET error(%d)", errno);
            return -1;
        }

        ssize_t got = recv(conn->fd, buf, kReceiveLimit, 0);
        if (got == 0) {
            NWMNGR_LOGE("ctrl_sock connection terminated(%d)", errno);
            return -1;
        }
        if (got < 0) {
            NWMNGR_LOGE("ctrl_sock connection error(%d)", errno);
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
