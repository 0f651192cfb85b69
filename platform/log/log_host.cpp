// The Android log stand-in: one logcat "threadtime" line per call, written
// whole with a single system call so lines from several threads never
// interleave.  A line is built on the stack: nothing is allocated unless a
// capture keeps a copy of it.  Its head (time, pid, tid) is most of a
// line's cost, a clock and two system calls, so it is made only for a line
// that is written or captured: a host that takes the messages alone (the
// sink) never pays for it.
#include "platform/log/log_host.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/tafe.h"

namespace {

// liblog's payload limit: longer messages are cut to this, zero included.
constexpr size_t kMessageMax = 4068;
// A tag shorter than this is padded to it.
constexpr size_t kTagColumns = 8;

struct log_state {
    std::mutex mu; // output and its settings
    int fd = STDERR_FILENO;
    bool own_fd = false;
    bool env_checked = false;
    bool enabled = true;
    int write_error = 0; // errno of the first failed write since the output was set

    std::mutex hook_mu; // sink and capture
    alog_sink_t sink = nullptr;
    void *sink_ctx = nullptr;
    bool capturing = false;
    std::vector<alog_line> captured;
};

// Never destroyed: other threads may still log during static destruction.
union state_storage {
    log_state state;
    state_storage() : state() {}
    ~state_storage() {}
};
state_storage storage;

log_state &state() {
    return storage.state;
}

int open_log_file(const char *path) {
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
}

void use_fd(log_state &s, int fd, bool own) {
    if (s.own_fd)
        close(s.fd);
    s.fd = fd;
    s.own_fd = own;
    s.write_error = 0;
}

// The environment names the file only until the host sets one itself.
void check_env(log_state &s) {
    if (s.env_checked)
        return;
    s.env_checked = true;
    const char *path = getenv("NWMNGR_LOG_FILE");
    if (path == nullptr || *path == '\0')
        return;
    int fd = open_log_file(path);
    if (fd >= 0)
        use_fd(s, fd, true);
}

// Writes the pieces whole, going on after a short write or a signal.
int write_all(int fd, struct iovec *iov, int count) {
    while (count > 0) {
        ssize_t n = writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        for (; count > 0 && static_cast<size_t>(n) >= iov->iov_len; ++iov, --count)
            n -= static_cast<ssize_t>(iov->iov_len);
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + n;
            iov->iov_len -= static_cast<size_t>(n);
        }
    }
    return 0;
}

constexpr char prio_letter(int prio) {
    switch (prio) {
    case 2:
        return 'V';
    case 3:
        return 'D';
    case 4:
        return 'I';
    case 5:
        return 'W';
    case 6:
        return 'E';
    case 7:
        return 'F';
    default:
        return '?';
    }
}

// "MM-DD HH:MM:SS.mmm  PID  TID P " as logcat -v threadtime has it; the tag
// follows.  The length written.
size_t line_head(char *out, size_t size, int prio) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    char when[16];
    strftime(when, sizeof when, "%m-%d %H:%M:%S", &tm);
    const int n =
        snprintf(out, size, "%s.%03ld %5d %5d %c ", when, ts.tv_nsec / 1000000L,
                 static_cast<int>(getpid()), static_cast<int>(gettid()), prio_letter(prio));
    return n > 0 ? std::min(static_cast<size_t>(n), size - 1) : 0;
}

// A line in three pieces: the head (time, ids and letter), made on demand;
// the tag; the padding, ": ", the message and its line feed.
struct line_pieces {
    int prio;
    char head[64];
    struct iovec iov[3];
    bool head_made = false;

    void make_head() {
        if (head_made)
            return;
        iov[0] = {head, line_head(head, sizeof head, prio)};
        head_made = true;
    }
    size_t length() const { return iov[0].iov_len + iov[1].iov_len + iov[2].iov_len; }
};

// Hands the line to the capture and the message to the sink.  msg is the
// message's first byte inside the last piece, msg_len its length without the
// line feed that the piece may add.
void keep_for_hooks(log_state &s, const char *tag, char *msg, size_t msg_len, line_pieces &pieces) {
    const int prio = pieces.prio;
    alog_sink_t sink;
    void *sink_ctx;
    {
        std::lock_guard<std::mutex> lock(s.hook_mu);
        sink = s.sink;
        sink_ctx = s.sink_ctx;
        if (s.capturing) {
            pieces.make_head();
            try {
                std::string line;
                for (const struct iovec &piece : pieces.iov)
                    line.append(static_cast<const char *>(piece.iov_base), piece.iov_len);
                s.captured.push_back(
                    alog_line{prio, tag, std::string(msg, msg_len), std::move(line)});
            } catch (const std::bad_alloc &) {
                // A line that cannot be kept is lost to the capture only.
            }
        }
    }
    // Called outside the lock, so a sink may log in its turn.
    msg[msg_len] = '\0';
    if (sink != nullptr)
        sink(sink_ctx, prio, tag, msg);
}

} // namespace

extern "C" {

char alog_prio_letter(int prio) {
    return prio_letter(prio);
}

int alog_set_output_file(const char *path) {
    log_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.env_checked = true;
    if (path == nullptr) {
        use_fd(s, STDERR_FILENO, false);
        return 0;
    }
    int fd = open_log_file(path);
    if (fd < 0)
        return -1;
    use_fd(s, fd, true);
    return 0;
}

void alog_set_output_enabled(int on) {
    log_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.enabled = on != 0;
}

int alog_output_error(void) {
    log_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.write_error;
}

void alog_set_sink(alog_sink_t sink, void *ctx) {
    log_state &s = state();
    std::lock_guard<std::mutex> lock(s.hook_mu);
    s.sink = sink;
    s.sink_ctx = ctx;
}

int __android_log_print(int prio, const char *tag, const char *fmt, ...) {
    if (tag == nullptr)
        tag = program_invocation_short_name;
    const size_t tag_len = strlen(tag);

    char body[kTagColumns + 2 + kMessageMax + 1];
    const size_t pad = tag_len < kTagColumns ? kTagColumns - tag_len : 0;
    memset(body, ' ', kTagColumns); // the padding, in one store
    body[pad] = ':';
    body[pad + 1] = ' ';
    char *msg = body + pad + 2;
    msg[0] = '\0';
    size_t msg_len = 0;
    if (fmt != nullptr) {
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(msg, kMessageMax, fmt, ap);
        va_end(ap);
        if (n < 0)
            return -EINVAL;
        msg_len = strlen(msg);
    }
    size_t body_len = pad + 2 + msg_len;
    const bool add_line_feed = msg_len == 0 || msg[msg_len - 1] != '\n';
    if (add_line_feed)
        body[body_len++] = '\n';

    line_pieces pieces{
        prio, {}, {{nullptr, 0}, {const_cast<char *>(tag), tag_len}, {body, body_len}}};
    int err = 0;

    log_state &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        check_env(s);
        if (s.enabled) {
            pieces.make_head();
            struct iovec out[3] = {pieces.iov[0], pieces.iov[1], pieces.iov[2]};
            err = write_all(s.fd, out, 3);
            if (err < 0 && s.write_error == 0)
                s.write_error = -err;
        }
    }
    keep_for_hooks(s, tag, msg, msg_len, pieces);
    return err < 0 ? err : static_cast<int>(pieces.length());
}

} // extern "C"

void alog_capture_start() {
    log_state &s = state();
    std::lock_guard<std::mutex> lock(s.hook_mu);
    s.captured.clear();
    s.capturing = true;
}

std::vector<alog_line> alog_capture_lines() {
    log_state &s = state();
    std::lock_guard<std::mutex> lock(s.hook_mu);
    return s.captured;
}

std::vector<alog_line> alog_capture_take() {
    log_state &s = state();
    std::lock_guard<std::mutex> lock(s.hook_mu);
    std::vector<alog_line> out;
    out.swap(s.captured);
    s.capturing = false;
    return out;
}
