// The device's socket paths: the supplicant's control directory is fixed.
#include <string.h>

#include <string_view>

#include "supplicant/socket_paths.h"

namespace {

constexpr std::string_view kServerPath = "/data/misc/wifi/sockets/wlan0";
constexpr std::string_view kClientPath = "/data/misc/wifi/sockets/nwmngr_ctrlconn";
// Strictly less than the size, so a byte is left for the zero; a path that is too long stops the
// build, and the function needs no -1 branch.
static_assert(kServerPath.size() < WSL_SOCKET_PATH_SIZE &&
              kClientPath.size() < WSL_SOCKET_PATH_SIZE);

} // namespace

int32_t nwmngr_wsl_socket_paths(wsl_socket_paths_t *paths) {
    // The copies below bring no terminator of their own; these zeros supply it.
    memset(paths, 0, sizeof(*paths));
    memcpy(paths->server, kServerPath.data(), kServerPath.size());
    memcpy(paths->client, kClientPath.data(), kClientPath.size());
    return 0;
}
