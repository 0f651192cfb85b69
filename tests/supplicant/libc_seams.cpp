/*
 * Defines a set of socket, file and descriptor calls in the program itself, so that the dynamic
 * linker finds them ahead of the C library's; each passes on to the real function unless a test
 * has armed something. Actions keyed by a socket path and the denied path sit in one state shared
 * by all threads under a mutex, while armed errors belong to the thread that set them. Some
 * settings are used up by the first matching call and others last until reset, so a test arms,
 * runs the code it checks, and then resets.
 */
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

#include <functional>
#include <mutex>
#include <utility>

namespace {

// For the three action slots a non-empty path means armed. deny_path has no action and is not used
// up: it applies until it is replaced or reset.
struct seam_state {
    std::mutex mu;
    std::string before_bind_path;
    std::function<void()> before_bind_action;
    std::string after_bind_path;
    std::function<void()> after_bind_action;
    std::string before_connect_path;
    std::function<void()> before_connect_action;
    std::string deny_path;
};

// Armed per thread, so that the test peer's thread keeps polling and
// receiving normally.
thread_local int t_poll_error = 0;
thread_local int t_recv_error = 0;
thread_local int t_nowait_recv_error = 0;
// -1 stands for no command. Unlike the errors above, a command set here keeps failing on this
// thread until reset.
thread_local int t_fcntl_fail_cmd = -1;
thread_local std::function<void()> t_before_nowait_recv;

// Allocated once and never deleted, so a call that arrives during static destruction still finds a
// live mutex.
seam_state &state() {
    static seam_state *s = new seam_state;
    return *s;
}

// RTLD_NEXT looks past this object for the name; an ordinary lookup could find the replacement
// here and call itself without end. F must match the real signature exactly, as the cast is not
// checked.
template <typename F> F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The file operations reach a file by its name or through a descriptor: a
// /proc/.../fd/N name, or an empty name with AT_EMPTY_PATH.
bool denied(const char *path, int flags) {
    std::lock_guard<std::mutex> lock(state().mu);
    if (state().deny_path.empty() || path == nullptr)
        return false;
    // A call through a descriptor gives no path to compare, so while any path is denied, every
    // such call is refused.
    if ((flags & AT_EMPTY_PATH) != 0 && path[0] == '\0')
        return true;
    return state().deny_path == path ||
           (strncmp(path, "/proc/", 6) == 0 && strstr(path, "/fd/") != nullptr);
}

// Takes the action armed for path out of slot (once), or an empty one.
std::function<void()> take_action(std::string &slot_path, std::function<void()> &slot_action,
                                  const sockaddr *addr) {
    // Only UNIX addresses have a sun_path to compare; other families and a null address leave the
    // slot armed.
    if (addr == nullptr || addr->sa_family != AF_UNIX)
        return {};
    const char *path = reinterpret_cast<const sockaddr_un *>(addr)->sun_path;
    // The lock is held only while the slot is emptied. The caller runs the action afterwards, so
    // the action may arm another seam or call bind itself without a deadlock.
    std::lock_guard<std::mutex> lock(state().mu);
    if (slot_path.empty() || slot_path != path)
        return {};
    // Clearing the path is what disarms the slot, whatever state the move leaves the function in.
    slot_path.clear();
    return std::move(slot_action);
}

// Whether an armed failure of the calling thread takes this call.
bool take_error(int &armed) {
    if (armed == 0)
        return false;
    // Sets errno as the real call would and clears the slot, so the next call of this kind gets
    // through.
    errno = armed;
    armed = 0;
    return true;
}

// Calls with and without MSG_DONTWAIT have separate slots, so a test can fail one kind and leave
// an error armed for the other.
int &recv_error_for(int flags) {
    return (flags & MSG_DONTWAIT) != 0 ? t_nowait_recv_error : t_recv_error;
}

} // namespace

namespace libc_seams {

void before_bind(const std::string &path, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(state().mu);
    state().before_bind_path = path;
    state().before_bind_action = std::move(action);
}

void after_bind(const std::string &path, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(state().mu);
    state().after_bind_path = path;
    state().after_bind_action = std::move(action);
}

void before_connect(const std::string &path, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(state().mu);
    state().before_connect_path = path;
    state().before_connect_action = std::move(action);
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
void fail_next_nowait_recv(int err) {
    t_nowait_recv_error = err;
}
// Stays armed after it runs, so it precedes each non-blocking receive of this thread until reset.
void before_each_nowait_recv(std::function<void()> action) {
    t_before_nowait_recv = std::move(action);
}
void fail_fcntl(int cmd) {
    t_fcntl_fail_cmd = cmd;
}

// The first five settings are cleared for the calling thread only, so it has to run on the thread
// that armed them; the shared state is cleared for all.
void reset() {
    t_poll_error = 0;
    t_recv_error = 0;
    t_nowait_recv_error = 0;
    t_fcntl_fail_cmd = -1;
    t_before_nowait_recv = nullptr;
    std::lock_guard<std::mutex> lock(state().mu);
    state().before_bind_path.clear();
    state().before_bind_action = nullptr;
    state().after_bind_path.clear();
    state().after_bind_action = nullptr;
    state().before_connect_path.clear();
    state().before_connect_action = nullptr;
    state().deny_path.clear();
}

} // namespace libc_seams

extern "C" int bind(int fd, const struct sockaddr *addr, socklen_t len) noexcept {
    static auto real_bind = real<int (*)(int, const struct sockaddr *, socklen_t)>("bind");
    // Runs before the real bind and outside the lock, so the action can create or remove the very
    // path that is about to be bound.
    if (std::function<void()> before =
            take_action(state().before_bind_path, state().before_bind_action, addr)) {
        before();
    }
    int rc = real_bind(fd, addr, len);
    // A failed bind returns here and leaves an armed after action in place for a later call on the
    // same path.
    if (rc != 0)
        return rc;
    if (std::function<void()> after =
            take_action(state().after_bind_path, state().after_bind_action, addr)) {
        // The action may make calls that change errno, so the caller's value is put back after it.
        int saved = errno;
        after();
        errno = saved;
    }
    return rc;
}

extern "C" int connect(int fd, const struct sockaddr *addr, socklen_t len) {
    static auto real_connect = real<int (*)(int, const struct sockaddr *, socklen_t)>("connect");
    if (std::function<void()> before =
            take_action(state().before_connect_path, state().before_connect_action, addr)) {
        // Lets a test change what is at the path after the caller's own checks and just before the
        // connection is made.
        before();
    }
    return real_connect(fd, addr, len);
}

extern "C" int fchmodat(int dirfd, const char *path, mode_t mode, int flags) noexcept {
    static auto real_fchmodat = real<int (*)(int, const char *, mode_t, int)>("fchmodat");
    // Refused without reaching the file, so its mode stays as it was.
    if (denied(path, flags)) {
        errno = EPERM;
        return -1;
    }
    return real_fchmodat(dirfd, path, mode, flags);
}

extern "C" int chmod(const char *path, mode_t mode) noexcept {
    static auto real_chmod = real<int (*)(const char *, mode_t)>("chmod");
    if (denied(path, 0)) {
        errno = EPERM;
        return -1;
    }
    return real_chmod(path, mode);
}

extern "C" int fchownat(int dirfd, const char *path, uid_t uid, gid_t gid, int flags) noexcept {
    static auto real_fchownat = real<int (*)(int, const char *, uid_t, gid_t, int)>("fchownat");
    if (denied(path, flags)) {
        errno = EPERM;
        return -1;
    }
    return real_fchownat(dirfd, path, uid, gid, flags);
}

extern "C" int poll(struct pollfd *fds, nfds_t nfds, int timeout) {
    static auto real_poll = real<int (*)(struct pollfd *, nfds_t, int)>("poll");
    if (take_error(t_poll_error))
        return -1;
    return real_poll(fds, nfds, timeout);
}

extern "C" ssize_t recv(int fd, void *buf, size_t len, int flags) {
    static auto real_recv = real<ssize_t (*)(int, void *, size_t, int)>("recv");
    // The action runs before the error is checked, so it can arm an error that this same call then
    // takes. An action that itself receives with MSG_DONTWAIT would start itself again.
    if ((flags & MSG_DONTWAIT) != 0 && t_before_nowait_recv)
        t_before_nowait_recv();
    if (take_error(recv_error_for(flags)))
        return -1;
    return real_recv(fd, buf, len, flags);
}

extern "C" ssize_t recvfrom(int fd, void *buf, size_t len, int flags, struct sockaddr *from,
                            socklen_t *from_len) {
    static auto real_recvfrom =
        real<ssize_t (*)(int, void *, size_t, int, struct sockaddr *, socklen_t *)>("recvfrom");
    // Shares its action and error slots with recv, so one armed error is taken by whichever of the
    // two is called first.
    if ((flags & MSG_DONTWAIT) != 0 && t_before_nowait_recv)
        t_before_nowait_recv();
    if (take_error(recv_error_for(flags)))
        return -1;
    return real_recvfrom(fd, buf, len, flags, from, from_len);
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
