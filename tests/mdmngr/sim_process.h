// nwmngr-simmodem as a child process for tests: the simulated modem on a
// pseudo-terminal of its own, driven through its standard input.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/mdmngr/unique_fd.h"

namespace mdmngr_test {

class SimModemProcess {
  public:
    // Starts the program (extra arguments after the path) and reads the
    // terminal path it prints; ok() tells whether that worked.
    explicit SimModemProcess(std::vector<std::string> args = {});
    // Ends its input and waits for it; kills it if it does not end.
    ~SimModemProcess();
    SimModemProcess(const SimModemProcess &) = delete;
    SimModemProcess &operator=(const SimModemProcess &) = delete;

    bool ok() const { return pid_ > 0 && !tty_.empty(); }
    const std::string &tty() const { return tty_; }

    // Sends one control line; true when it answered OK.  The lines it
    // listed before (for "commands") go into *listed.
    bool control(const std::string &line, std::vector<std::string> *listed = nullptr);
    // The command lines the modem has received.
    std::vector<std::string> commands();
    // Ends its input and waits; its exit status, or -1.
    int finish();

  private:
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    mdmngr::UniqueFd to_child_, from_child_;
    std::string buffered_;
    std::string tty_;
};

// The number of descriptors the process holds.
int open_descriptor_count();

} // namespace mdmngr_test
