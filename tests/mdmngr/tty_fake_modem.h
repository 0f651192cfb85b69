// A modem that a test plays on a pseudo-terminal it holds: a thread reads
// the command lines the client writes and answers each in turn with what the
// test's script returns for it.  An answer can be held back part-way, as a
// busy modem holds it (the lines after it wait behind it), never come, or
// come in pieces that the client reads apart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mdmngr/unique_fd.h"

namespace mdmngr_test {

class FakeModem {
  public:
    struct Reply {
        Reply() = default;
        Reply(std::vector<std::string> now, bool then_hold = false,
              std::vector<std::string> at_release = {})
            : pieces(std::move(now)), hold(then_hold), late(std::move(at_release)) {}

        std::vector<std::string> pieces; // written now, one by one
        bool hold = false;               // then wait for release() before going on
        std::vector<std::string> late;   // written at the release
    };
    // Called on the modem's thread with each command line, without its "\r".
    using Script = std::function<Reply(const std::string &line)>;

    explicit FakeModem(Script script);
    ~FakeModem();
    FakeModem(const FakeModem &) = delete;
    FakeModem &operator=(const FakeModem &) = delete;

    const std::string &path() const { return path_; }
    // The command lines received so far, in order.
    std::vector<std::string> received() const;
    // Waits until at least n lines have been received.
    bool wait_received(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Ends one hold: its late pieces go out, then the answers waiting behind.
    void release();
    // Writes pieces now, apart, as unsolicited output.
    void send(const std::vector<std::string> &pieces);
    // Closes the terminal's far side: the client sees the device go away.
    void hang_up();

    // The usual answer to line: its echo (when echo), each line of info as
    // "\r\n<line>\r\n", then the final result code the same way.
    static Reply answer(const std::string &line, bool echo, std::vector<std::string> info,
                        const std::string &final_line = "OK");

  private:
    void run();
    void write_piece(std::string_view piece);

    Script script_;
    std::string path_;
    mdmngr::UniqueFd master_;
    std::thread thread_;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool stop_ = false;
    bool hang_up_asked_ = false;
    bool hung_up_ = false;
    int releases_ = 0;
    std::vector<std::string> received_;
    std::mutex write_mu_;
};

} // namespace mdmngr_test
