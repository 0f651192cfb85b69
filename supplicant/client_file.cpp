#include "supplicant/client_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/nwmngr_log.h"
#include "base/scope_exit.h"

namespace {

// The words of stat(1)'s %F, which the stack's engineers read in ls and stat.
const char *file_type_text(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "regular file";
    case S_IFDIR:
        return "directory";
    case S_IFLNK:
        return "symbolic link";
    case S_IFIFO:
        return "fifo";
    case S_IFCHR:
        return "character special file";
    case S_IFBLK:
        return "block special file";
    case S_IFSOCK:
        return "socket";
    default:
        return "weird file";
    }
}

} // namespace

int32_t nwmngr_wsl_free_client_path(const char *path) {
    struct stat st;
    // Nothing there, or a name that cannot be reached: the bind tells which.
    if (lstat(path, &st) != 0)
        return 0;
    if (!S_ISSOCK(st.st_mode)) {
        NWMNGR_LOGE("local ctrl socket path is not a socket(%s), path=%s",
                    file_type_text(st.st_mode), path);
        return -1;
    }
    unlink(path);
    return 0;
}

int32_t nwmngr_wsl_claim_client_file(const char *path, mode_t mode, uid_t uid, gid_t gid,
                                     wsl_client_file_t *file) {
    // O_PATH with O_NOFOLLOW pins whatever is at the name now (a link itself,
    // not what it points to) without opening it for reading or writing.  The
    // check and both changes go through this one descriptor, so the inode
    // checked is the inode changed, whatever is renamed to the name meanwhile.
    const int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        NWMNGR_LOGE("open local ctrl socket fail(%d), path=%s", errno, path);
        return -1;
    }
    scope_exit close_fd([fd] {
        const int saved = errno;
        close(fd);
        errno = saved;
    });
    struct stat st;
    if (fstat(fd, &st) != 0) {
        NWMNGR_LOGE("open local ctrl socket fail(%d), path=%s", errno, path);
        return -1;
    }
    // The bind made a socket of this process's user with this one name.  A
    // socket of another user, or one that has a second name (a hard link to
    // someone's socket), was put there by someone else.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        NWMNGR_LOGE("local ctrl socket replaced after bind(%s, uid %u, links %lu), path=%s",
                    file_type_text(st.st_mode), static_cast<unsigned>(st.st_uid),
                    static_cast<unsigned long>(st.st_nlink), path);
        return -1;
    }
    file->dev = st.st_dev;
    file->ino = st.st_ino;

    // fchmod refuses an O_PATH descriptor, and fchmodat takes AT_EMPTY_PATH
    // only through a system call that neither the device's kernels nor its C
    // library have; the descriptor's entry in /proc names exactly its inode.
    // thread-self: the calling thread's descriptor table, which another
    // thread's unshare may have made different from the leader's.
    char proc_path[48];
    snprintf(proc_path, sizeof(proc_path), "/proc/thread-self/fd/%d", fd);
    if (chmod(proc_path, mode) != 0)
        NWMNGR_LOGD("chmod fail(%d)", errno);
    // fchownat takes the O_PATH descriptor itself, with an empty path.
    if (fchownat(fd, "", uid, gid, AT_EMPTY_PATH) != 0)
        NWMNGR_LOGD("chown fail(%d)", errno);
    return 0;
}

void nwmngr_wsl_remove_client_file(const char *path, const wsl_client_file_t *file) {
    struct stat st;
    if (lstat(path, &st) == 0 && st.st_dev == file->dev && st.st_ino == file->ino)
        unlink(path);
}
