// Where the supplicant's control socket and the entity's own socket file
// live.  The build picks the file that provides it: fixed paths on the
// device, paths a host can move (tests and the host tool run without /data).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/un.h>

// Room for a path with its zero in a Unix-domain address.
inline constexpr size_t WSL_SOCKET_PATH_SIZE = sizeof(sockaddr_un::sun_path);
static_assert(WSL_SOCKET_PATH_SIZE == 108, "Linux's sun_path");

struct wsl_socket_paths_t {
    char server[WSL_SOCKET_PATH_SIZE]; // the supplicant's control socket
    char client[WSL_SOCKET_PATH_SIZE]; // the entity's own socket file
};

// 0 with both paths zero-terminated; -1 when either would not fit a
// Unix-domain address (never cut short).
int32_t nwmngr_wsl_socket_paths(wsl_socket_paths_t *paths);
