/*
 * Sets up the surroundings of a supplicant-probe test and puts them back afterwards: a private
 * directory, two environment variables, a log capture and a count of open descriptors. The
 * WslDirTest constructor points the probe at the directory, SetUp records the count, and TearDown
 * compares it while the log capture still lives. The environment members are declared after the
 * directory, so the variables are restored before it is removed.
 */
#include "tests/supplicant/wsl_test_env.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/tafe.h"

namespace wsl_test {

temp_dir::temp_dir(const std::string &base) {
    std::string root = base.empty() ? std::filesystem::temp_directory_path().string() : base;
    std::string tmpl = root + "/nwmngr-wsl-XXXXXX";
    // mkdtemp replaces the X's inside tmpl itself, so path_ gets the real name below.
    if (mkdtemp(tmpl.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp in " << root << ": " << strerror(errno);
    path_ = tmpl;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

scoped_env::scoped_env(const char *name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv can invalidate it; old_ stays empty for a variable
    // that was unset, so the destructor unsets it again.
    if (const char *old = getenv(name))
        old_ = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

scoped_env::~scoped_env() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

size_t open_fd_count() {
    size_t n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) {
        ADD_FAILURE() << "cannot list /proc/self/fd";
        return 0;
    }
    // With descriptors 0, 1 and 2 open, the listing also shows the one opendir holds: n reaches 4
    // and the result is 3.
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n - 1; // the listing's own descriptor
}

file_info lstat_file(const std::string &path) {
    file_info info;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return info;
    info.exists = true;
    info.type = st.st_mode & S_IFMT;
    info.mode = st.st_mode & 07777;
    info.uid = st.st_uid;
    info.gid = st.st_gid;
    return info;
}

void make_stale_socket_file(const std::string &path) {
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // Strictly less keeps a zero from the memset after the path.
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0) << strerror(errno);
    // Closing a bound Unix socket leaves its file in place, which makes it stale.
    close(fd);
}

WslDirTest::WslDirTest()
    : dir_env_("NWMNGR_WIFI_SOCKET_DIR", dir_.path()),
      name_env_("NWMNGR_WIFI_SERVER_NAME", std::nullopt) {}

bool WslDirTest::logged_at(int level, const std::string &text) const {
    for (const alog_line &line : log_.lines())
        if (line.prio == android_log_prio[level] &&
            line.line.find("[NWMNGR] " + text) != std::string::npos)
            return true;
    return false;
}

void WslDirTest::SetUp() {
    mark_fds();
    fds_at_setup_ = fds_before_;
}

void WslDirTest::TearDown() {
    EXPECT_EQ(open_fd_count(), fds_at_setup_) << "a descriptor was left open\n" << log_.dump();
}

} // namespace wsl_test
