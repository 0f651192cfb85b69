// The client's own socket file lives in a directory that other programs may
// write, so whatever sits at its name is touched only when it is a socket:
// before the bind a stale one is removed; after it, mode and owner are set
// only on the socket the bind made, and only that socket is ever removed.
#pragma once

#include <stdint.h>
#include <sys/types.h>

// The inode the probe's bind made, once the name was found to hold it.
struct wsl_client_file_t {
    dev_t dev;
    ino_t ino;
};

// 0 when the name is free for the bind: nothing there, or a socket (an
// earlier probe's) that is now removed.  -1, logged, when something else is
// there; it stays as it is.
int32_t nwmngr_wsl_free_client_path(const char *path);
// Right after the bind: 0 when the name holds the socket the bind made, which
// then gets mode, user and group (either failing is only logged); -1,
// logged, when the name holds anything else, which is left as it is.
int32_t nwmngr_wsl_claim_client_file(const char *path, mode_t mode, uid_t uid, gid_t gid,
                                     wsl_client_file_t *file);
// Removes the name if it still holds file's inode.
void nwmngr_wsl_remove_client_file(const char *path, const wsl_client_file_t *file);
