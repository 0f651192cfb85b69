#include "tests/supplicant/libc_seams.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>

namespace {

struct seam_state {
    std::mutex mu;
    std::string link_path;
    std::string link_target;
    bool refuse_nofollow = false;
    std::string deny_path;
};

// Armed per thread, so that the test peer's thread keeps polling and
// receiving normally.
thread_local int t_poll_error = 0;
thread_local int t_recv_error = 0;
thread_local int t_fcntl_fail_cmd = -1;

seam_state &state() {
    static seam_state *s = new seam_state;
    return *s;
}

template <typename F> F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool denied(const char *path) {
    std::lock_guard<std::mutex> lock(state().mu);
    if (state().deny_path.empty() || path == nullptr)
        return false;
    // The /proc/self/fd route of the fallback counts as the same file.
    return state().deny_path == path || strncmp(path, "/proc/self/fd/", 14) == 0;
}

} // namespace

namespace libc_seams {

void plant_link_after_bind(const std::string &path, const std::string &target) {
    std::lock_guard<std::mutex> lock(state().mu);
    state().link_path = path;
    state().link_target = target;
}

void refuse_nofollow_fchmodat(bool on) {
    std::lock_guard<std::mutex> lock(state().mu);
    state().refuse_nofollow = on;
}

void deny_mode_and_owner(const std::string &path) {
    std::lock_guard<std::mutex> lock(state().mu);
    state().deny_path = path;
}

void fail_next_poll(int err) {
    t_poll_error = err;
}
void fail_next_recv(int err) {
    t_recv_error = err;
}
void fail_fcntl(int cmd) {
    t_fcntl_fail_cmd = cmd;
}

void reset() {
    t_poll_error = 0;
    t_recv_error = 0;
    t_fcntl_fail_cmd = -1;
    std::lock_guard<std::mutex> lock(state().mu);
    state().link_path.clear();
    state().link_target.clear();
    state().refuse_nofollow = false;
    state().deny_path.clear();
}

} // namespace libc_seams

extern "C" int bind(int fd, const struct sockaddr *addr, socklen_t len) noexcept {
    static auto real_bind = real<int (*)(int, const struct sockaddr *, socklen_t)>("bind");
    int rc = real_bind(fd, addr, len);
    if (rc != 0 || addr == nullptr || addr->sa_family != AF_UNIX)
        return rc;
    const char *path = reinterpret_cast<const sockaddr_un *>(addr)->sun_path;
    std::string target;
    {
        std::lock_guard<std::mutex> lock(state().mu);
        if (state().link_path.empty() || state().link_path != path)
            return rc;
        target = state().link_target;
        state().link_path.clear(); // once
    }
    int saved = errno;
    unlink(path);
    symlink(target.c_str(), path);
    errno = saved;
    return rc;
}

extern "C" int fchmodat(int dirfd, const char *path, mode_t mode, int flags) noexcept {
    static auto real_fchmodat = real<int (*)(int, const char *, mode_t, int)>("fchmodat");
    if (denied(path)) {
        errno = EPERM;
        return -1;
    }
    if (flags & AT_SYMLINK_NOFOLLOW) {
        std::lock_guard<std::mutex> lock(state().mu);
        if (state().refuse_nofollow) {
            errno = EOPNOTSUPP;
            return -1;
        }
    }
    return real_fchmodat(dirfd, path, mode, flags);
}

extern "C" int chmod(const char *path, mode_t mode) noexcept {
    static auto real_chmod = real<int (*)(const char *, mode_t)>("chmod");
    if (denied(path)) {
        errno = EPERM;
        return -1;
    }
    return real_chmod(path, mode);
}

extern "C" int fchownat(int dirfd, const char *path, uid_t uid, gid_t gid, int flags) noexcept {
    static auto real_fchownat = real<int (*)(int, const char *, uid_t, gid_t, int)>("fchownat");
    if (denied(path)) {
        errno = EPERM;
        return -1;
    }
    return real_fchownat(dirfd, path, uid, gid, flags);
}

extern "C" int poll(struct pollfd *fds, nfds_t nfds, int timeout) {
    static auto real_poll = real<int (*)(struct pollfd *, nfds_t, int)>("poll");
    if (t_poll_error != 0) {
        errno = t_poll_error;
        t_poll_error = 0;
        return -1;
    }
    return real_poll(fds, nfds, timeout);
}

extern "C" ssize_t recv(int fd, void *buf, size_t len, int flags) {
    static auto real_recv = real<ssize_t (*)(int, void *, size_t, int)>("recv");
    if (t_recv_error != 0) {
        errno = t_recv_error;
        t_recv_error = 0;
        return -1;
    }
    return real_recv(fd, buf, len, flags);
}

// The C library reads the third argument as a pointer-sized word for every
// command, so passing it on as one is what it would have seen.
extern "C" int fcntl(int fd, int cmd, ...) {
    static auto real_fcntl = real<int (*)(int, int, ...)>("fcntl");
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (cmd == t_fcntl_fail_cmd) {
        errno = EINVAL;
        return -1;
    }
    return real_fcntl(fd, cmd, arg);
}
