/*
 * Picks a bugreport's text out of a zip by running unzip as a child process, up to three times:
 * for the listing, for main_entry.txt if listed, and for the chosen entry. open() runs the first
 * two to their end through run(), then leaves the last one running so that the caller can stream
 * from fd() and call finish(). start() and reap() bracket each child and share pid_, out_fd_ and
 * err_fd_, so one child must be reaped before the next starts.
 */
#include "tools/zip_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "tools/log_text.h"

namespace nwhost {

namespace {

// Where the child finds the zip: the descriptor this side opened.
constexpr int kZipFdInChild = 3;
// On Linux, opening this path opens the file anew, so each child reads from offset 0.
constexpr const char *kZipInChild = "/dev/fd/3";
// A bugreport's zip lists a few thousand entries; main_entry.txt holds a name.
constexpr size_t kMaxListingBytes = 4u << 20;
constexpr size_t kMaxMainEntryBytes = 4096;
constexpr size_t kMaxMessageBytes = 4096;

// unzip takes these in a name as a pattern.
bool pattern_characters(std::string_view name) {
    return name.find_first_of("*?[]\\") != std::string_view::npos;
}

// The views outlive the walk, so text must stay alive and unchanged while they are used.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

} // namespace

ZipEntry::~ZipEntry() {
    // Killing comes first: an unzip blocked on a full pipe would never exit, and the wait would
    // hang.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {zip_fd_, out_fd_, err_fd_})
        if (fd >= 0)
            close(fd);
}

// unzip ARGS with its standard output on a pipe to out_fd_ and its
// messages in err_fd_.
int ZipEntry::start(const char *const *args, std::string *error) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        *error = path_ + ": " + strerror(errno);
        return -1;
    }
    FILE *messages = tmpfile();
    if (messages == nullptr) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        *error = path_ + ": no temporary file for unzip's messages";
        return -1;
    }
    // The duplicate keeps the nameless file alive past fclose. Being a file, not a pipe, it takes
    // any messages without blocking unzip while only its output is read.
    err_fd_ = fcntl(fileno(messages), F_DUPFD_CLOEXEC, 0);
    fclose(messages);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd_, 2);
    posix_spawn_file_actions_adddup2(&actions, zip_fd_, kZipFdInChild);
    // Neither the user's UNZIP options nor a translation: the same program each time.
    const char *env[] = {"PATH=/usr/local/bin:/usr/bin:/bin", "LC_ALL=C", nullptr};
    const int rc = posix_spawnp(&pid_, "unzip", &actions, nullptr, const_cast<char *const *>(args),
                                const_cast<char *const *>(env));
    posix_spawn_file_actions_destroy(&actions);
    // While this side held the write end, reading out_fd_ would never reach end of file.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        pid_ = -1;
        *error = path_ + ": " +
                 (rc == ENOENT ? std::string("reading a .zip takes the unzip program (Debian's "
                                             "unzip package), which is not installed")
                               : "cannot start unzip: " + std::string(strerror(rc)));
        return -1;
    }
    out_fd_ = pipe_fds[0];
    return 0;
}

// Waits for unzip: 0 when it ended well, else -1 with its first message.
int ZipEntry::reap(std::string *error) {
    int status = 0;
    const pid_t pid = pid_;
    // Forgotten before the wait, so that no later call signals or waits for a number the system
    // may have reused.
    pid_ = -1;
    // The pipe is still open here, so its output must have been read to the end or the child
    // killed.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
        out_fd_ = -1;
    }
    char message[kMaxMessageBytes];
    // Reads from offset 0 explicitly, because the child's writes moved the offset both descriptors
    // share.
    const ssize_t n = pread(err_fd_, message, sizeof message - 1, 0);
    close(err_fd_);
    err_fd_ = -1;
    // A death by signal or any nonzero status fails, even unzip's 1 for mere warnings.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 0;
    std::string said = n > 0 ? std::string(message, static_cast<size_t>(n)) : "";
    const auto lines = lines_of(said);
    said = lines.empty() ? "" : std::string(lines.front());
    *error = path_ + ": unzip could not read it" + (said.empty() ? "" : ": " + said);
    return -1;
}

// unzip ARGS to its end, its output in *out (at most max_out bytes).
int ZipEntry::run(const char *const *args, size_t max_out, std::string *out, std::string *error) {
    if (start(args, error) != 0)
        return -1;
    char buf[65536];
    for (ssize_t n; (n = read(out_fd_, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        // Checked before appending, so *out never passes the limit: with 4000 of 4096 bytes held,
        // 96 more fit and 97 end the run.
        if (n < 0 || out->size() + static_cast<size_t>(n) > max_out) {
            kill(pid_, SIGKILL);
            reap(error);
            *error = path_ + (n < 0 ? ": " + std::string(strerror(errno))
                                    : ": unzip's answer is longer than " + std::to_string(max_out) +
                                          " bytes");
            return -1;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    return reap(error);
}

int ZipEntry::open(const std::string &path, size_t max_bytes, std::string *error) {
    path_ = path;
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open, so that the file type check
    // below can refuse it.
    zip_fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (zip_fd_ < 0 || fstat(zip_fd_, &st) != 0) {
        *error = path + ": " + strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > max_bytes) {
        *error =
            path + (S_ISREG(st.st_mode) ? ": larger than " + std::to_string(max_bytes) + " bytes"
                                        : std::string(": not a regular file"));
        return -1;
    }

    const char *list[] = {"unzip", "-Z1", kZipInChild, nullptr};
    std::string listing;
    if (run(list, kMaxListingBytes, &listing, error) != 0)
        return -1;
    // These views point into listing; the chosen name is copied into entry_.
    const auto names = lines_of(listing);
    auto listed = [&](std::string_view name) {
        for (std::string_view n : names)
            if (n == name)
                return true;
        return false;
    };
    if (listed("main_entry.txt")) {
        const char *main_entry[] = {"unzip", "-p", kZipInChild, "main_entry.txt", nullptr};
        std::string named;
        if (run(main_entry, kMaxMainEntryBytes, &named, error) != 0)
            return -1;
        const auto lines = lines_of(named);
        // A name the listing lacks is ignored, and the search below decides.
        if (!lines.empty() && listed(lines.front()))
            entry_ = std::string(lines.front());
    }
    // The first match wins. The two fixed parts take 9 + 4 = 13 characters, so "bugreport.txt" is
    // passed over and "bugreport-a.txt", with 15, is taken.
    for (size_t i = 0; i < names.size() && entry_.empty(); ++i)
        if (names[i].starts_with("bugreport") && names[i].size() > 13 &&
            names[i].ends_with(".txt") && names[i].find('/') == std::string_view::npos)
            entry_ = std::string(names[i]);
    if (entry_.empty()) {
        *error = path + ": a zip without a bugreport in it (no main_entry.txt naming one, no "
                        "bugreport-*.txt)";
        return -1;
    }
    if (pattern_characters(entry_)) {
        *error = path + ": the bugreport's name in the zip, " + entry_ +
                 ", holds characters unzip takes as a pattern";
        return -1;
    }
    const char *read_entry[] = {"unzip", "-p", kZipInChild, entry_.c_str(), nullptr};
    // Success here means only that unzip started; finish() tells whether the entry came whole.
    return start(read_entry, error);
}

// Without a child this gives 0, so a repeated call does not repeat an earlier failure.
int ZipEntry::finish(std::string *error) {
    if (pid_ <= 0)
        return 0;
    return reap(error);
}

} // namespace nwhost
