/*
 * Runs a real wpa_supplicant as a child process for tests, and first checks whether the machine
 * can do so. Programs are looked up by name to full paths, because posix_spawn does not search
 * PATH, and are chained into one command line of wrappers around the supplicant. start() spawns
 * that chain and polls until the control socket file exists. The child's pid is the shared state:
 * it is positive only while there is a child to reap, and the destructor relies on it to decide
 * whether to stop one. The log file is read back to explain a failed start.
 */
#include "tests/supplicant/real_supplicant.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char **environ;

namespace wsl_test {

namespace {

// The first match wins, so the caller's PATH goes before the fixed directories: "/opt/bin" is
// searched as "/opt/bin:/usr/sbin:/sbin:/usr/bin:/bin". Returns an empty string when no directory
// has an executable of that name.
std::string find_program(const std::string &name) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // root's PATH may lack the sbin directories where Debian puts it
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An unset PATH leaves a leading colon and so an empty entry; skipping it keeps the search
        // from trying "/" + name.
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// setpriv's options for the "wifi" user: uid and gid 1010 keeping only
// CAP_NET_RAW.
const std::vector<std::string> kAsWifiUser = {"--reuid=1010", "--regid=1010", "--clear-groups",
                                              "--inh-caps=+net_raw", "--ambient-caps=+net_raw"};

// args as posix_spawn takes them; the strings must outlive the result.
std::vector<char *> spawn_argv(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

// Runs args to its end with its output discarded; its exit status, or -1.
int run(const std::vector<std::string> &args) {
    std::vector<char *> argv = spawn_argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait; retrying keeps the child from being left unreaped and
    // status from being read unset.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string real_supplicant::unavailable_reason(bool as_wifi_user) {
    if (find_program("wpa_supplicant").empty())
        return "no wpa_supplicant binary (Debian package wpasupplicant)";
    std::string unshare = find_program("unshare");
    if (unshare.empty())
        return "no unshare binary (util-linux)";
    if (geteuid() != 0)
        return "not root: a network namespace of its own needs root";
    // Being root is not enough where a container forbids new namespaces, so this tries one out
    // with a harmless command.
    if (run({unshare, "--net", "true"}) != 0)
        return "unshare --net is not permitted here";
    if (as_wifi_user) {
        std::string setpriv = find_program("setpriv");
        if (setpriv.empty())
            return "no setpriv binary (util-linux)";
        std::vector<std::string> args = {setpriv};
        args.insert(args.end(), kAsWifiUser.begin(), kAsWifiUser.end());
        args.push_back("true");
        if (run(args) != 0)
            return "setpriv cannot switch to uid 1010 keeping CAP_NET_RAW here";
    }
    return "";
}

std::string real_supplicant::start(const std::string &ctrl_dir, const std::string &log_path,
                                   bool as_wifi_user) {
    ctrl_dir_ = ctrl_dir;
    log_path_ = log_path;
    if (mkdir(ctrl_dir.c_str(), 0770) != 0 && errno != EEXIST)
        return "mkdir " + ctrl_dir + ": " + strerror(errno);

    // Under timeout(1), so that a test process that dies without its
    // destructor cannot leave the supplicant running for long.
    std::vector<std::string> args;
    std::string timeout = find_program("timeout");
    // The limit is 120 s, then SIGKILL 5 s after the first signal. Without timeout(1) the chain
    // starts at unshare and has no such limit.
    if (!timeout.empty())
        args.insert(args.end(), {timeout, "--kill-after=5", "120"});
    args.insert(args.end(), {find_program("unshare"), "--net"});
    std::string ctrl_interface = ctrl_dir;
    if (as_wifi_user) {
        // The directory must be the wifi user's for it to place its socket,
        // and the socket file is then its group's.
        if (chown(ctrl_dir.c_str(), kWifiUid, kWifiGid) != 0)
            return "chown " + ctrl_dir + ": " + strerror(errno);
        args.push_back(find_program("setpriv"));
        args.insert(args.end(), kAsWifiUser.begin(), kAsWifiUser.end());
        ctrl_interface = "DIR=" + ctrl_dir + " GROUP=1010";
    }
    // The interface name lo also becomes the socket's file name, which socket_path() depends on.
    args.insert(args.end(),
                {find_program("wpa_supplicant"), "-Dnone", "-ilo", "-C", ctrl_interface, "-dd"});

    std::vector<char *> argv = spawn_argv(args);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added, so stdout must already be the log file when stderr is
    // duplicated from it.
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        // A failed spawn leaves the pid unspecified; the destructor must not signal it.
        pid_ = -1;
        return std::string("posix_spawn: ") + strerror(rc);
    }

    // Bounded wait for its socket; it takes milliseconds on an idle machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        struct stat st;
        if (stat(socket_path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return "";
        int status = 0;
        // This call reaps the child, so the pid is cleared at once: the system may give the number
        // to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return "wpa_supplicant ended before its socket appeared:\n" + log();
        }
        // Here the pid stays set, since the child is still running and the destructor has to end
        // it.
        if (std::chrono::steady_clock::now() > deadline)
            return "no control socket at " + socket_path() + " after 20 s:\n" + log();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

real_supplicant::~real_supplicant() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        // Either the child was reaped just now or, on an error such as ECHILD, there is none left
        // to wait for.
        if (r == pid_ || (r < 0 && errno != EINTR))
            return;
        // After 10 s of ignoring SIGTERM the child is killed, and the blocking wait then collects
        // it.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads the file afresh on each call, so a running supplicant's log is returned as far as it is
// written; a file that cannot be opened gives an empty string.
std::string real_supplicant::log() const {
    std::ifstream in(log_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace wsl_test
