/*
 * Gives tests a scoped view of the host log's single capture: the object holds no lines itself,
 * and each query fetches them anew through lines(), so lines logged in between are seen.
 */
#include "tests/support/log_capture.h"

#include <thread>

namespace nwmngr_test {

LogCapture::LogCapture() {
    alog_capture_start();
}

LogCapture::~LogCapture() {
    (void)alog_capture_take();
}

std::vector<alog_line> LogCapture::lines() const {
    return alog_capture_lines();
}

bool LogCapture::contains(std::string_view text) const {
    return count(text) > 0;
}

size_t LogCapture::count(std::string_view text) const {
    size_t n = 0;
    for (const alog_line &line : lines())
        if (line.line.find(text) != std::string::npos)
            n++;
    return n;
}

bool LogCapture::wait_for(std::string_view text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The text is looked for before the clock is read, so a zero timeout still checks once;
        // otherwise the log is polled about every 2 ms.
        if (contains(text))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string LogCapture::dump() const {
    std::string out;
    for (const alog_line &line : lines())
        out += line.line;
    return out;
}

void LogCapture::clear() {
    alog_capture_start();
}

} // namespace nwmngr_test
