// A line sink for tests: takes the lines a modem backend reports as
// unsolicited, and treats as codes the lines that begin with its prefixes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/mdmngr/mdmngr_host.h"

namespace mdmngr_test {

class CodeSink final : public mdmngr::ModemBackend::LineSink {
  public:
    explicit CodeSink(std::vector<std::string> prefixes = {}) : prefixes_(std::move(prefixes)) {}

    bool is_code(std::string_view line) override {
        for (const auto &p : prefixes_)
            if (line.substr(0, p.size()) == p)
                return true;
        return false;
    }
    void on_code(std::string_view line) override {
        std::lock_guard lock(mu_);
        lines_.emplace_back(line);
        cv_.notify_all();
    }

    // The oldest line not yet taken, or nothing after timeout.
    std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, timeout, [&] { return !lines_.empty(); }))
            return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }
    std::vector<std::string> take_all() {
        std::lock_guard lock(mu_);
        std::vector<std::string> out(lines_.begin(), lines_.end());
        lines_.clear();
        return out;
    }

  private:
    std::vector<std::string> prefixes_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
};

} // namespace mdmngr_test
