// A modem on a pseudo-terminal that floods its client with codes: a thread
// writes them as fast as the terminal takes them (it waits when the
// client's side is full, as a modem waits on flow control), and answers
// each command line it reads, between two codes, with what the test says.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mdmngr/unique_fd.h"

namespace mdmngr_test {

class FloodModem {
  public:
    // The i-th code (from 0), without line breaks.
    using Code = std::function<std::string(uint64_t i)>;
    // What goes out for a command line (without its "\r"), line breaks
    // included; nothing for an empty text.
    using Answer = std::function<std::string(const std::string &command)>;

    FloodModem(uint64_t codes, Code code, Answer answer);
    ~FloodModem();
    FloodModem(const FloodModem &) = delete;
    FloodModem &operator=(const FloodModem &) = delete;

    const std::string &path() const { return path_; }
    // Begins the flood; the client opens the terminal first, since opening
    // it flushes what waits there.
    void start();
    // Codes written whole so far.
    uint64_t written() const { return written_.load(); }
    // Until every code is written.
    bool wait_written(std::chrono::milliseconds timeout) const;

  private:
    void write_loop();
    void read_loop();
    bool write_whole(const std::string &text);

    const uint64_t codes_;
    Code code_;
    Answer answer_;
    std::string path_;
    mdmngr::UniqueFd master_;
    std::atomic<uint64_t> written_{0};
    std::atomic<bool> stop_{false};

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool started_ = false;
    std::deque<std::string> answers_; // waiting to go out before the next code
    std::thread writer_, reader_;
};

} // namespace mdmngr_test
