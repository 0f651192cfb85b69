/*
 * Starts programs for the tests and gives them a place for their files. run_process feeds a child
 * its input, gathers its output and error streams until both close or the time limit passes, then
 * reaps it. ChildProcess keeps a child running for a dialogue: write_line and read_line go through
 * two pipes, and finish or kill_now ends it. In both, parent and child must each let go of the
 * other's pipe ends, since a stream ends only when its last writer has closed it. TempDir holds
 * scratch files and removes them when it goes out of scope.
 */
#include "tests/tools/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace nwmngr_test {

namespace {

// A cross build runs its programs under the emulator the build names
// (qemu-user cannot start a foreign program by itself); "|" separates its
// words, and a native build names none.
#ifndef NWMNGR_TARGET_LAUNCHER
#define NWMNGR_TARGET_LAUNCHER ""
#endif

// Puts the launcher's words before the program: "a|b" gives "a", then "b", then argv. The last
// word has no bar after it, so substr takes all that is left and the loop ends.
std::vector<std::string> launched(const std::vector<std::string> &argv) {
    std::vector<std::string> all;
    std::string_view launcher = NWMNGR_TARGET_LAUNCHER;
    while (!launcher.empty()) {
        size_t bar = launcher.find('|');
        all.emplace_back(launcher.substr(0, bar));
        launcher = bar == std::string_view::npos ? std::string_view() : launcher.substr(bar + 1);
    }
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

// The pointers lead into the strings of argv, which must stay alive and unchanged as long as the
// result is used. The null pointer at the end is what execv stops at.
std::vector<char *> c_argv(const std::vector<std::string> &argv) {
    std::vector<char *> out;
    for (const auto &a : argv)
        out.push_back(const_cast<char *>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// A child ended by a signal has no exit code and gives -1, which no regular exit code (0 to 255)
// can be.
int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProcessResult run_process(const std::vector<std::string> &argv, std::chrono::seconds limit) {
    return run_process(argv, ProcessSetup{}, limit);
}

ProcessResult run_process(const std::vector<std::string> &argv, const ProcessSetup &setup,
                          std::chrono::seconds limit) {
    ProcessResult result;
    // Every pipe end is close-on-exec, so the program started does not inherit the ends meant for
    // its parent. A child holding the writing end of its own input would never see that input end.
    int in_pipe[2] = {-1, -1};
    if (setup.stdin_is_text && pipe2(in_pipe, O_CLOEXEC) != 0)
        return result;
    int out_pipe[2], err_pipe[2];
    if (setup.stdout_is_terminal) {
        // The terminal's side stands where a pipe's writing end would, the
        // master where its reading end would: once the child has closed
        // the terminal, reading the master ends as a pipe's end does.
        out_pipe[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The order matters: the terminal must be granted and unlocked before it can be opened by
        // name. Any step that fails leaves name null and out_pipe[1] at -1, which the one check
        // below catches.
        const char *name =
            out_pipe[0] >= 0 && grantpt(out_pipe[0]) == 0 && unlockpt(out_pipe[0]) == 0
                ? ptsname(out_pipe[0])
                : nullptr;
        out_pipe[1] = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        if (out_pipe[1] < 0) {
            if (out_pipe[0] >= 0)
                close(out_pipe[0]);
            return result;
        }
    } else if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    // Kept in a variable because args points into its strings, and built before the fork so that
    // the child has little left to do.
    const std::vector<std::string> command = setup.native ? argv : launched(argv);
    auto args = c_argv(command);
    pid_t pid = fork();
    if (pid == 0) {
        int in = setup.stdin_is_text ? in_pipe[0] : open(setup.stdin_path.c_str(), O_RDONLY);
        // The copy that dup2 makes is not close-on-exec, so 0, 1 and 2 stay open in the program
        // while the pipe ends they came from close by themselves.
        dup2(in, 0);
        // Runs in the child, so the test's own environment is untouched. Names are unset after the
        // others are set: one in both lists ends up unset.
        for (const auto &[name, value] : setup.env)
            setenv(name.c_str(), value.c_str(), 1);
        for (const auto &name : setup.env_unset)
            unsetenv(name.c_str());
        // A stdout_path wins over pipe and terminal; result.out then stays empty.
        if (setup.stdout_path.empty())
            dup2(out_pipe[1], 1);
        else
            dup2(open(setup.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(err_pipe[1], 2);
        // execv does not search PATH, so the first word must be a path to the program.
        execv(args[0], args.data());
        // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied
        // from the test process; 127 is also the shell's code for a command not found.
        _exit(127);
    }
    // Without this the parent would itself keep both streams open, and the loop below would run
    // until the limit.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (setup.stdin_is_text) {
        close(in_pipe[0]);
        // Small texts only: the pipe takes them before the child reads.
        if (pid > 0 && write(in_pipe[1], setup.stdin_text.data(), setup.stdin_text.size()) < 0)
            result.err = "writing the child's input failed";
        // The child sees the end of its input only now.
        close(in_pipe[1]);
    }
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.killed = true;
            break;
        }
        // An interrupted poll starts over with the time left worked out anew. A timeout leaves
        // both revents at zero, and the next round finds the limit passed.
        if (poll(fds, 2, static_cast<int>(left.count())) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else {
                // Nothing read means that the stream is finished. poll skips an entry whose
                // descriptor is -1, so the other stream can go on alone.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // The kill may come just as the child exits by itself; a run past its limit gives -1 either
    // way.
    result.exit_code = result.killed ? -1 : exit_code_of(status);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv) {
    int in_pipe[2], out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0)
        return;
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return;
    }
    const std::vector<std::string> command = launched(argv);
    auto args = c_argv(command);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (pid < 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        return;
    }
    // Set only once everything has worked: after a failed start the members keep their initial
    // values. The child's error stream is not redirected and goes where the test's own goes.
    pid_ = pid;
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
}

// finish returns at once when the child is already gone, as after kill_now, which leaves the
// output open; hence the second look at out_fd_.
ChildProcess::~ChildProcess() {
    finish();
    if (out_fd_ >= 0)
        close(out_fd_);
}

bool ChildProcess::write_line(const std::string &line) {
    if (in_fd_ < 0)
        return false;
    std::string data = line + "\n";
    size_t done = 0;
    // A pipe may take only part of the data, so the rest is written in further rounds.
    while (done < data.size()) {
        ssize_t n = write(in_fd_, data.data() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ChildProcess::read_line(std::string *line, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The buffer is looked at before the descriptor and the time, so lines that came in
        // together are still handed out after the output has ended or with no time left.
        size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            *line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return true;
        }
        if (out_fd_ < 0)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{out_fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[1024];
        ssize_t n = read(out_fd_, buf, sizeof(buf));
        if (n <= 0) {
            // The end is noted by closing; the next round returns false. Text without a newline at
            // its end stays in buffered_.
            close(out_fd_);
            out_fd_ = -1;
            continue;
        }
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

// Returns the exit code, or -1 when there is no child, it was killed here or a signal ended it.
// The input must be closed before the wait, as its end is what tells the program to stop.
int ChildProcess::finish() {
    if (pid_ <= 0)
        return -1;
    if (in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
    // The program ends at the end of its input; one that does not within
    // the limit is killed.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    // With WNOHANG, 0 means that the child still runs; it is asked again every 10 ms, for up to 20
    // seconds.
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status = -1;
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
        out_fd_ = -1;
    }
    // The number may be given to another process once the child is reaped, so it is forgotten; a
    // second call returns -1.
    pid_ = -1;
    return status < 0 ? -1 : exit_code_of(status);
}

// Ends the child without letting it finish its work. The output stays open, so read_line can still
// fetch what was written before.
void ChildProcess::kill_now() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nwmngr-tools-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so pattern must be writable. If it fails,
    // path_ is not set, which the destructor checks for.
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &content) const {
    std::string p = path_ + "/" + name;
    // Binary, so that line ends such as "\r\n" reach the file as given. The stream is a temporary
    // that closes at the end of the statement: the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

} // namespace nwmngr_test
