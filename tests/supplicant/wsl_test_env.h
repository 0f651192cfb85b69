// Shared pieces of the supplicant-probe suites: a private directory for the
// sockets, with the probe pointed at it, and the process's open descriptors.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace wsl_test {

// A fresh directory under base (the temporary directory by default),
// removed with all it holds.
class temp_dir {
  public:
    explicit temp_dir(const std::string &base = "");
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets (or, with nullopt, unsets) a variable and restores it afterwards.
class scoped_env {
  public:
    scoped_env(const char *name, std::optional<std::string> value);
    ~scoped_env();
    scoped_env(const scoped_env &) = delete;
    scoped_env &operator=(const scoped_env &) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Entries of /proc/self/fd.
size_t open_fd_count();

struct file_info {
    bool exists = false;
    mode_t type = 0; // S_IFSOCK, S_IFLNK, ...
    mode_t mode = 0; // permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};
// lstat: a link is described, not followed.
file_info lstat_file(const std::string &path);

// Leaves a socket file at path with nothing bound to it any more.
void make_stale_socket_file(const std::string &path);

// Points the probe at a private directory with the default server name,
// captures the log, and checks that no descriptor is left open.
class WslDirTest : public ::testing::Test {
  protected:
    WslDirTest();
    void SetUp() override;
    void TearDown() override;

    std::string server_path() const { return dir_.file("wlan0"); }
    std::string client_path() const { return dir_.file("nwmngr_ctrlconn"); }
    // The count a test compares with after a probe; a test that keeps some
    // descriptors of its own open (a peer) calls it again after opening them.
    // The end of the test is compared with the start in any case.
    void mark_fds() { fds_before_ = open_fd_count(); }
    // Whether a line of the entity at the given level (an entry of
    // android_log_prio) holds text.
    bool logged_at(int level, const std::string &text) const;

    temp_dir dir_;
    scoped_env dir_env_;
    scoped_env name_env_;
    nwmngr_test::LogCapture log_;
    size_t fds_before_ = 0;

  private:
    size_t fds_at_setup_ = 0;
};

} // namespace wsl_test
