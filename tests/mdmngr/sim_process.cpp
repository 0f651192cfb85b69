/*
 * Runs the simulator as a child with a pipe on its standard input and another on its standard
 * output. The first line it prints is kept as the terminal path; after that, control() writes a
 * line and reads replies up to "OK" or "ERROR". Replies pass through read_line(), whose buffer
 * carries bytes over from one call to the next. Closing the input pipe asks the child to end, and
 * finish() then reaps it.
 */
#include "tests/mdmngr/sim_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

extern char **environ;

namespace mdmngr_test {

SimModemProcess::SimModemProcess(std::vector<std::string> args) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on 0 and 1 lose
    // the flag and survive. A child that inherited the write end of its own input would never see
    // it end.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    // The child's ends close here when the constructor returns, so a read sees end of file once
    // the child is gone.
    mdmngr::UniqueFd child_in(in[0]), child_out(out[1]);
    to_child_.reset(in[1]);
    from_child_.reset(out[0]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_in.fd(), 0);
    posix_spawn_file_actions_adddup2(&actions, child_out.fd(), 1);
    // A cross build runs the program under the same emulator as the test.
    std::vector<std::string> all;
    // Split at each bar: "emu|-L|/lib" gives three arguments ahead of the program's path.
    std::string_view launcher = NWMNGR_SIMMODEM_LAUNCHER;
    while (!launcher.empty()) {
        size_t bar = launcher.find('|');
        all.emplace_back(launcher.substr(0, bar));
        launcher = bar == std::string_view::npos ? std::string_view() : launcher.substr(bar + 1);
    }
    all.push_back(NWMNGR_SIMMODEM);
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must stay unchanged until the spawn.
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return;
    pid_ = pid;
    // Without a line in time tty_ stays empty and ok() is false, but pid_ is set, so the
    // destructor still reaps the child.
    if (auto line = read_line(std::chrono::seconds(10)))
        tty_ = *line;
}

SimModemProcess::~SimModemProcess() {
    finish();
}

int SimModemProcess::finish() {
    if (pid_ <= 0)
        return -1;
    to_child_.reset();
    int status = 0;
    // 1000 waits of 10 ms give the child about ten seconds before it is killed.
    for (int i = 0; i < 1000; ++i) {
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            from_child_.reset();
            // This is the raw wait status: on Linux, exit code 3 comes back as 768.
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    from_child_.reset();
    return -1;
}

std::optional<std::string> SimModemProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, so they are returned even when the time is up.
        auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !from_child_.valid())
            return std::nullopt;
        pollfd p{from_child_.fd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[512];
        ssize_t n = ::read(from_child_.fd(), buf, sizeof buf);
        if (n <= 0)
            return std::nullopt;
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

bool SimModemProcess::control(const std::string &line, std::vector<std::string> *listed) {
    if (!to_child_.valid())
        return false;
    const std::string text = line + "\n";
    if (::write(to_child_.fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return false;
    for (;;) {
        // The ten seconds apply to each reply line, not to the whole exchange.
        auto reply = read_line(std::chrono::seconds(10));
        if (!reply)
            return false;
        if (*reply == "OK")
            return true;
        if (reply->rfind("ERROR", 0) == 0)
            return false;
        if (listed != nullptr && reply->rfind("CMD ", 0) == 0)
            listed->push_back(reply->substr(4));
    }
}

std::vector<std::string> SimModemProcess::commands() {
    std::vector<std::string> out;
    control("commands", &out);
    return out;
}

int open_descriptor_count() {
    int count = 0;
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (dirent *e = ::readdir(dir))
        if (e->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    // With three descriptors open the listing shows four.
    return count - 1; // the directory's own
}

} // namespace mdmngr_test
