// Runs the tool's programs as the user does: a separate process, its
// output captured, its exit status kept.  A program that hangs is killed
// after a generous limit so a broken build fails instead of stalling.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace nwmngr_test {

struct ProcessResult {
    int exit_code = -1; // -1 when it did not exit normally
    bool killed = false;
    std::string out;
    std::string err;
};

// What a run gets besides its arguments.
struct ProcessSetup {
    std::string stdin_path = "/dev/null"; // a file or device for its standard input
    bool stdin_is_text = false;           // true: stdin_text through a pipe instead
    std::string stdin_text;
    std::vector<std::pair<std::string, std::string>> env; // set in the child
    std::vector<std::string> env_unset;                   // removed in the child
    // Standard output on a new pseudo-terminal rather than a pipe, as a user
    // at a terminal has it; out then has the terminal's line ends ("\r\n").
    bool stdout_is_terminal = false;
    // Set: standard output goes to this file (/dev/null, say) and out stays empty.
    std::string stdout_path;
    bool native = false; // a program of the build machine: never under the target's emulator
};

ProcessResult run_process(const std::vector<std::string> &argv,
                          std::chrono::seconds limit = std::chrono::seconds(120));
ProcessResult run_process(const std::vector<std::string> &argv, const ProcessSetup &setup,
                          std::chrono::seconds limit = std::chrono::seconds(120));

// A program that keeps running beside the test, with its standard input
// and output on pipes.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string> &argv);
    ~ChildProcess(); // closes its input, then waits for it (killing it if it lingers)
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }
    bool write_line(const std::string &line);
    // The next line of its standard output, without the line feed; false
    // at its end or after the limit.
    bool read_line(std::string *line, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Closes its input and waits; the exit code, or -1.
    int finish();
    // Ends it at once, as kill -9 would; what it wrote before stays to be read.
    void kill_now();

  private:
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string buffered_;
};

// A private directory, removed with what it holds.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    // Writes a file in the directory and returns its path.
    std::string write(const std::string &name, const std::string &content) const;

  private:
    std::string path_;
};

} // namespace nwmngr_test
