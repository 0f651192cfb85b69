// The socket paths on a development host.  NWMNGR_WIFI_SOCKET_DIR moves the
// directory of both sockets, and NWMNGR_WIFI_SERVER_NAME renames the
// supplicant's socket in it (a real supplicant names it after its interface,
// "lo" in the tests).  Both are read on every call, so each probe sees the
// setting of its moment; unset or empty means the device's value.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "supplicant/socket_paths.h"

namespace {

constexpr const char *kDefaultDir = "/data/misc/wifi/sockets";
constexpr const char *kDefaultServerName = "wlan0";
constexpr const char *kClientName = "nwmngr_ctrlconn";

const char *setting(const char *name, const char *fallback) {
    const char *value = getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

// -1 rather than a cut path: a shortened name would be some other file.
int32_t join(char (&out)[WSL_SOCKET_PATH_SIZE], const char *dir, const char *name) {
    int n = snprintf(out, sizeof(out), "%s/%s", dir, name);
    return n >= 0 && static_cast<size_t>(n) < sizeof(out) ? 0 : -1;
}

} // namespace

int32_t nwmngr_wsl_socket_paths(wsl_socket_paths_t *paths) {
    memset(paths, 0, sizeof(*paths));
    const char *dir = setting("NWMNGR_WIFI_SOCKET_DIR", kDefaultDir);
    if (join(paths->server, dir, setting("NWMNGR_WIFI_SERVER_NAME", kDefaultServerName)) != 0 ||
        join(paths->client, dir, kClientName) != 0) {
        memset(paths, 0, sizeof(*paths));
        return -1;
    }
    return 0;
}
