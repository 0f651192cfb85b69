// Captures the log lines written while it lives (every thread's), for tests
// that check what was logged.  One at a time: the log has one capture.
#pragma once

#include <stddef.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/log_host.h"

namespace nwmngr_test {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The lines captured so far; capturing goes on.
    std::vector<alog_line> lines() const;
    // Whether some line holds text / how many lines hold it (a line counts once).
    bool contains(std::string_view text) const;
    size_t count(std::string_view text) const;
    // Waits until some line holds text (lines may come from a task's thread);
    // false after timeout.
    bool wait_for(std::string_view text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Every captured line, one per row, for a failure message.
    std::string dump() const;
    // Drops what was captured so far and goes on capturing.
    void clear();
};

} // namespace nwmngr_test
