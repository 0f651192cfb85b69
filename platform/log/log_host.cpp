// The Android log stand-in: one logcat "threadtime" line per call, written
// whole with a single write so lines from several threads never interleave.
#include "platform/log/log_host.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/tafe.h"

namespace {

// liblog's payload limit: longer messages are cut to this, zero included.
constexpr size_t kMessageMax = 4068;

struct log_state {
    std::mutex mu; /* output and its settings */
    int fd = STDERR_FILENO;
    bool own_fd = false;
    bool env_checked = false;
    bool enabled = true;
    int write_error = 0; /* errno of the first failed write since the output was set */

    std::mutex hook_mu; /* sink and capture */
    alog_sink_t sink = nullptr;
    void *sink_ctx = nullptr;
    bool capturing = false;
    std::vector<alog_line> captured;
};

// Never destroyed: other threads may still log during static destruction.
log_state &state() {
    static log_state *s = new log_state;
    return *s;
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

int write_all(int fd, const char *buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// "MM-DD HH:MM:SS.mmm  PID  TID P TAG     : " as logcat -v threadtime has
// it: the tag padded to 8 characters, a longer one kept whole.
std::string line_prefix(int prio, const char *tag) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    char when[32];
    strftime(when, sizeof when, "%m-%d %H:%M:%S", &tm);
    char head[96];
    snprintf(head, sizeof head, "%s.%03ld %5d %5d %c ", when, ts.tv_nsec / 1000000L,
             static_cast<int>(getpid()), static_cast<int>(gettid()), alog_prio_letter(prio));
    std::string out(head);
    out += tag;
    if (strlen(tag) < 8)
        out.append(8 - strlen(tag), ' ');
    out += ": ";
    return out;
}

} // namespace

extern "C" {

char alog_prio_letter(int prio) {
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
    char msg[kMessageMax];
    msg[0] = '\0';
    if (fmt != nullptr) {
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(msg, sizeof msg, fmt, ap);
        va_end(ap);
        if (n < 0)
            return -EINVAL;
    }

    std::string line;
    try {
        line = line_prefix(prio, tag);
        line += msg;
        if (line.back() != '\n')
            line += '\n';
    } catch (const std::bad_alloc &) {
        return -ENOMEM;
    }

    log_state &s = state();
    int result = static_cast<int>(line.size());
    {
        std::lock_guard<std::mutex> lock(s.mu);
        check_env(s);
        if (s.enabled) {
            int err = write_all(s.fd, line.data(), line.size());
            if (err < 0) {
                result = err;
                if (s.write_error == 0)
                    s.write_error = -err;
            }
        }
    }

    alog_sink_t sink;
    void *sink_ctx;
    {
        std::lock_guard<std::mutex> lock(s.hook_mu);
        sink = s.sink;
        sink_ctx = s.sink_ctx;
        if (s.capturing) {
            try {
                s.captured.push_back(alog_line{prio, tag, msg, line});
            } catch (const std::bad_alloc &) {
                // A line that cannot be kept is lost to the capture only.
            }
        }
    }
    // Called outside the lock, so a sink may log in its turn.
    if (sink != nullptr)
        sink(sink_ctx, prio, tag, msg);
    return result;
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
