// Opening and closing the datagram connection to the supplicant's control
// socket.  The supplicant answers to the address the client bound, so the
// client's socket file must be writable by the supplicant's group; the
// directory is shared, so the file is handled as supplicant/client_file.h
// says.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>

#include "base/nwmngr_log.h"
#include "base/scope_exit.h"
#include "supplicant/client_file.h"
#include "supplicant/control_client.h"
#include "supplicant/socket_paths.h"

namespace {

// bind and connect get the whole structure's length; the zero in sun_path
// ends the path.
static_assert(sizeof(sockaddr_un) == 110, "2-byte family and 108-byte path");

constexpr mode_t kClientFileMode = 0660;
constexpr uid_t kAidRadio = 1001; // the "radio" user
constexpr gid_t kAidWifi = 1010;  // the "wifi" group, the supplicant's

// The paths come from nwmngr_wsl_socket_paths, zero-terminated within
// exactly sun_path's room.
sockaddr_un unix_address(const char (&path)[WSL_SOCKET_PATH_SIZE]) {
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    static_assert(sizeof(addr.sun_path) == sizeof(path));
    memcpy(addr.sun_path, path, sizeof(addr.sun_path));
    return addr;
}

} // namespace

void nwmngr_wsl_close_wpa(wsl_ctrl_conn_t *conn) {
    shutdown(conn->fd, SHUT_RDWR);
    close(conn->fd);
    // The number may be handed out again at once; a second close must not
    // reach whoever gets it.
    conn->fd = -1;
    conn->state = 0;
}

int32_t nwmngr_wsl_connect_wpa(wsl_ctrl_conn_t *conn) {
    NWMNGR_LOGD("wpa socket try to connect wpa (state: %d)", conn->state);
    if (conn->state == 1) {
        NWMNGR_LOGD("wpa socket already connected");
        return 0;
    }

    wsl_socket_paths_t paths;
    if (nwmngr_wsl_socket_paths(&paths) != 0) {
        NWMNGR_LOGE("wpa socket path too long, at most %d characters",
                    static_cast<int>(WSL_SOCKET_PATH_SIZE - 1));
        return -1;
    }
    if (access(paths.server, F_OK) != 0) {
        NWMNGR_LOGE("wpa socket folder access fail(%d) path=%s", errno, paths.server);
        return -1;
    }

    conn->fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (conn->fd < 0) {
        NWMNGR_LOGE("wpa socket get fd fail(%d)", conn->fd);
        return -1;
    }
    // From here on every failure closes the socket, and removes the client
    // file once it is known to be the one the bind made.
    std::optional<wsl_client_file_t> bound;
    scope_exit undo([conn, &paths, &bound] {
        nwmngr_wsl_close_wpa(conn);
        if (bound)
            nwmngr_wsl_remove_client_file(paths.client, &*bound);
    });

    if (nwmngr_wsl_free_client_path(paths.client) != 0)
        return -1;
    sockaddr_un client = unix_address(paths.client);
    if (bind(conn->fd, reinterpret_cast<const sockaddr *>(&client), sizeof(client)) != 0) {
        NWMNGR_LOGE("bind local ctrl socket fail(%d), path=%s", errno, paths.client);
        return -1;
    }
    wsl_client_file_t file{};
    if (nwmngr_wsl_claim_client_file(paths.client, kClientFileMode, kAidRadio, kAidWifi, &file) !=
        0)
        return -1;
    bound = file;

    sockaddr_un server = unix_address(paths.server);
    if (connect(conn->fd, reinterpret_cast<const sockaddr *>(&server), sizeof(server)) != 0) {
        NWMNGR_LOGE("Can't connect to wpa server side(%d), path=%s", errno, paths.server);
        return -1;
    }

    int flags = fcntl(conn->fd, F_GETFL);
    if (flags >= 0 && fcntl(conn->fd, F_SETFL, flags | O_NONBLOCK) != 0)
        NWMNGR_LOGD("fcntl operation failed");

    undo.release();
    conn->state = 1;
    NWMNGR_LOGD("wpa socket connected to %s", paths.server);
    return 0;
}
