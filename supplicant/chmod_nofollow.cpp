#include "supplicant/chmod_nofollow.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/scope_exit.h"

// Linux has one value for both names; the fallback below tests one of them.
static_assert(EOPNOTSUPP == ENOTSUP);

int32_t nwmngr_wsl_chmod_nofollow(const char *path, mode_t mode) {
    if (fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    // Recent C libraries do the descriptor dance below themselves (or the
    // kernel takes the flag) and answer EOPNOTSUPP only for a link; older
    // ones answer it for everything.  Going through the descriptor again is
    // harmless in the first case and does the work in the second.
    if (errno != EOPNOTSUPP)
        return -1;
    return nwmngr_wsl_chmod_nofollow_by_fd(path, mode);
}

int32_t nwmngr_wsl_chmod_nofollow_by_fd(const char *path, mode_t mode) {
    // O_PATH with O_NOFOLLOW pins whatever sits at the name now, a link
    // included, without following it.  Once it is known not to be a link,
    // chmod through /proc/self/fd reaches exactly that inode, whatever is
    // renamed or planted at the name meanwhile.  (fchmod itself refuses
    // O_PATH descriptors, and fchmod on the socket before bind would meet
    // the process-wide umask.)
    int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    scope_exit close_fd([fd] {
        int saved = errno;
        close(fd);
        errno = saved;
    });

    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    char proc_path[32];
    snprintf(proc_path, sizeof(proc_path), "/proc/self/fd/%d", fd);
    return chmod(proc_path, mode) == 0 ? 0 : -1;
}
