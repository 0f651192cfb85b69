// The connection and the exchange against the supplicant test peer: what is
// sent, how each failure ends, and the client's socket file.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_log.h"
#include "cellinfo/wifi_generation.h"
#include "entity/nwmngr.h"
#include "platform/peers/wpa_test_peer.h"
#include "supplicant/control_client.h"
#include "tests/supplicant/libc_seams.h"
#include "tests/supplicant/wsl_test_env.h"

namespace {

using wsl_test::lstat_file;
using wsl_test::open_fd_count;

constexpr const char *kBssid = "02:00:00:00:01:00";

class Exchange : public wsl_test::WslDirTest {
  protected:
    void TearDown() override {
        libc_seams::reset();
        WslDirTest::TearDown();
    }
    // A peer that knows kBssid as an 802.11n access point at 2.4 GHz.
    void start_peer(wpa_test_peer &peer) {
        ASSERT_TRUE(peer.ok()) << peer.error();
        peer.add_bss({kBssid, 2412, {45, 2, 0x2c, 0x01}});
        mark_fds();
    }
    bool logged(const std::string &text) const { return log_.contains("[NWMNGR] " + text); }
    bool logged_error(const std::string &text) const {
        return logged_at(NWMNGR_LOG_LEVEL_ERROR, text);
    }
};

TEST_F(Exchange, WithoutServerNothingIsCreated) {
    rat_type = 7;
    EXPECT_EQ(nwmngr_wsl_get_rat_type(kBssid), -1);
    EXPECT_EQ(rat_type, 7);
    EXPECT_TRUE(logged_error("wpa socket folder access fail(2) path=" + server_path() + "("))
        << log_.dump();
    EXPECT_TRUE(logged_error("ctrl_sock not connected(")) << log_.dump();
    EXPECT_FALSE(lstat_file(client_path()).exists);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

TEST_F(Exchange, SendsTheCommandOnceWithoutZero) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
    std::vector<std::string> sent = peer.commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "BSS 02:00:00:00:01:00");
    EXPECT_EQ(sent[0].size(), 21u);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

TEST_F(Exchange, LongBssidIsCutToA63CharacterCommand) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    const std::string long_bssid(100, 'f');
    EXPECT_EQ(nwmngr_wsl_get_rat_type(long_bssid.c_str()), -1); // unknown: empty datagram
    EXPECT_EQ(nwmngr_wsl_get_rat_type(""), -1);
    std::vector<std::string> sent = peer.commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "BSS " + long_bssid.substr(0, 59));
    EXPECT_EQ(sent[0].size(), 63u);
    EXPECT_EQ(sent[1], "BSS ");
}

TEST_F(Exchange, NullBssidIsRefused) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    EXPECT_EQ(nwmngr_wsl_get_rat_type(nullptr), -1);
    EXPECT_TRUE(logged_error("wpa probe without bssid(")) << log_.dump();
    EXPECT_TRUE(peer.commands().empty());
    EXPECT_EQ(open_fd_count(), fds_before_);
}

TEST_F(Exchange, EventMessagesBeforeTheReplyAreSkipped) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    peer.set_events_before_reply(3);
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
    EXPECT_EQ(peer.commands().size(), 1u);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

// A failure the peer cannot cause: the wait or the receive itself fails
// after the command went out.
enum class call_fault : uint8_t {
    none,
    poll_fails,
    recv_fails
};

struct failure_case {
    const char *name;
    wpa_peer_reply reply;
    const char *bssid;
    const char *message;
    call_fault fault = call_fault::none;
};
void PrintTo(const failure_case &c, std::ostream *os) {
    *os << c.name;
}

class ExchangeFailure : public Exchange, public ::testing::WithParamInterface<failure_case> {};

TEST_P(ExchangeFailure, FailsWithItsMessageAndClosesTheSocket) {
    const failure_case &c = GetParam();
    wpa_test_peer peer(server_path());
    start_peer(peer);
    peer.set_reply(c.reply);
    if (c.fault == call_fault::poll_fails)
        libc_seams::fail_next_poll(ENOMEM);
    else if (c.fault == call_fault::recv_fails)
        libc_seams::fail_next_recv(ECONNRESET);
    rat_type = 8;
    EXPECT_EQ(nwmngr_wsl_get_rat_type(c.bssid), -1);
    EXPECT_EQ(rat_type, 8);
    EXPECT_TRUE(logged_error(c.message)) << log_.dump();
    // A failing wait may return before the peer has taken the command in.
    EXPECT_TRUE(peer.wait_commands(1, 5000));
    EXPECT_EQ(peer.commands().size(), 1u); // never sent again
    EXPECT_EQ(open_fd_count(), fds_before_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeFailure,
    ::testing::Values(failure_case{"EmptyDatagram", wpa_peer_reply::empty, kBssid,
                                   "ctrl_sock connection terminated("},
                      failure_case{"UnknownBssid", wpa_peer_reply::normal, "02:00:00:00:99:99",
                                   "ctrl_sock connection terminated("},
                      // poll returns with POLLERR alone: the descriptor is not readable.
                      failure_case{"ErrorInsteadOfReply", wpa_peer_reply::reset, kBssid,
                                   "ctrl_sock FD_ISSET error("},
                      // The one real 5 s wait of the suite.
                      failure_case{"NoReplyTimesOut", wpa_peer_reply::none, kBssid,
                                   "ctrl_sock fd select timeout("},
                      failure_case{"WaitFails", wpa_peer_reply::normal, kBssid,
                                   "ctrl_sock fd select Fail(12)(", call_fault::poll_fails},
                      failure_case{"ReceiveFails", wpa_peer_reply::normal, kBssid,
                                   "ctrl_sock connection error(104)(", call_fault::recv_fails}),
    [](const auto &info) { return std::string(info.param.name); });

// These two lines print errno as the exchange found it; emptying the queue
// before the command ends on EAGAIN, which must not show through.
struct errno_case {
    const char *name;
    wpa_peer_reply reply;
    const char *message;
};
void PrintTo(const errno_case &c, std::ostream *os) {
    *os << c.name;
}

class ErrnoAsTheExchangeFoundIt : public Exchange,
                                  public ::testing::WithParamInterface<errno_case> {};

TEST_P(ErrnoAsTheExchangeFoundIt, IsWhatTheFailureLinePrints) {
    const errno_case &c = GetParam();
    wpa_test_peer peer(server_path());
    start_peer(peer);
    peer.set_reply(c.reply);
    wsl_ctrl_conn_t conn{};
    ASSERT_EQ(nwmngr_wsl_connect_wpa(&conn), 0) << log_.dump();
    char reply[WSL_REPLY_SIZE] = {};
    errno = EDOM;
    EXPECT_EQ(nwmngr_wsl_poll_wpa_info("PING", 4, reply, &conn), -1);
    EXPECT_TRUE(logged_error(std::string(c.message) + "(" + std::to_string(EDOM) + ")("))
        << log_.dump();
    EXPECT_EQ(conn.state, 0);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrnoAsTheExchangeFoundIt,
                         ::testing::Values(errno_case{"EmptyDatagram", wpa_peer_reply::empty,
                                                      "ctrl_sock connection terminated"},
                                           // A second real 5 s wait, run beside the first.
                                           errno_case{"NoReply", wpa_peer_reply::none,
                                                      "ctrl_sock fd select timeout"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Exchange, ReplyLongerThan4095BytesIsCut) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    peer.set_reply(wpa_peer_reply::oversized);

    // The caller's 4096 zero bytes, then a guard.
    std::vector<char> reply(4096 + 64, '\x7e');
    memset(reply.data(), 0, 4096);
    wsl_ctrl_conn_t conn{};
    const std::string cmd = std::string("BSS ") + kBssid;
    ASSERT_EQ(nwmngr_wsl_poll_wpa_info(cmd.c_str(), static_cast<int32_t>(cmd.size()), reply.data(),
                                       &conn),
              0)
        << log_.dump();
    EXPECT_EQ(conn.state, 1);
    nwmngr_wsl_close_wpa(&conn);

    const std::string whole = wpa_test_peer::bss_reply({kBssid, 2412, {45, 2, 0x2c, 0x01}}, 0);
    EXPECT_EQ(strlen(reply.data()), 4095u);
    EXPECT_EQ(std::string(reply.data(), whole.size()), whole);
    for (size_t i = 4096; i < reply.size(); i++)
        ASSERT_EQ(reply[i], '\x7e') << "byte " << i << " written";

    // The probe still finds what lies within the first 4095 bytes.
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0);
    EXPECT_EQ(rat_type, 9);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

TEST_F(Exchange, ConnectionRecordLifecycle) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    wsl_ctrl_conn_t conn{};
    ASSERT_EQ(nwmngr_wsl_connect_wpa(&conn), 0) << log_.dump();
    EXPECT_EQ(conn.state, 1);
    EXPECT_TRUE(
        logged_at(NWMNGR_LOG_LEVEL_DEBUG, "wpa socket connected to " + server_path() + "("));
    int32_t fd = conn.fd;
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

    ASSERT_EQ(nwmngr_wsl_connect_wpa(&conn), 0);
    EXPECT_TRUE(logged_at(NWMNGR_LOG_LEVEL_DEBUG, "wpa socket try to connect wpa (state: 1)("));
    EXPECT_TRUE(logged_at(NWMNGR_LOG_LEVEL_DEBUG, "wpa socket already connected("));
    EXPECT_EQ(conn.fd, fd);

    // An open connection is used as it is.
    char reply[4096] = {};
    ASSERT_EQ(nwmngr_wsl_poll_wpa_info("PING", 4, reply, &conn), 0);
    EXPECT_STREQ(reply, "PONG\n");
    EXPECT_EQ(conn.fd, fd);

    nwmngr_wsl_close_wpa(&conn);
    EXPECT_EQ(conn.state, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor still open";
    // Left for the next connect to remove.
    EXPECT_EQ(lstat_file(client_path()).type, static_cast<mode_t>(S_IFSOCK));
    EXPECT_EQ(open_fd_count(), fds_before_);
}

TEST_F(Exchange, ServerFileWithoutServerIsRefused) {
    wsl_test::make_stale_socket_file(server_path());
    EXPECT_EQ(nwmngr_wsl_get_rat_type(kBssid), -1);
    EXPECT_TRUE(logged_error("Can't connect to wpa server side(111), path=" + server_path() + "("))
        << log_.dump();
    EXPECT_TRUE(logged_error("ctrl_sock not connected("));
    EXPECT_FALSE(lstat_file(client_path()).exists) << "client file left behind";
    EXPECT_EQ(open_fd_count(), fds_before_);
}

TEST_F(Exchange, BindFailureClosesTheSocketAndLeavesTheNameAlone) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    // A rival binds the name between the probe's removal of the stale file
    // and its own bind, so bind finds the name taken; the rival's socket
    // file is not the probe's to remove.
    int rival = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(rival, 0);
    libc_seams::before_bind(client_path(), [&] {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, client_path().c_str());
        EXPECT_EQ(bind(rival, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    });
    mark_fds();
    rat_type = 7;
    EXPECT_EQ(nwmngr_wsl_get_rat_type(kBssid), -1);
    EXPECT_EQ(rat_type, 7);
    EXPECT_TRUE(logged_error("bind local ctrl socket fail(98), path=" + client_path() + "("))
        << log_.dump();
    EXPECT_TRUE(logged_error("ctrl_sock not connected(")) << log_.dump();
    EXPECT_TRUE(peer.commands().empty());
    EXPECT_EQ(lstat_file(client_path()).type, static_cast<mode_t>(S_IFSOCK));
    EXPECT_EQ(open_fd_count(), fds_before_);
    close(rival);
}

// Holds descriptors open on /dev/null under a changed limit, both given
// back afterwards: every descriptor the process may still open (up_to -1,
// under a limit lowered to at most limit), or all up to the number up_to
// (under a limit raised to at least limit; above the hard limit only root).
class held_descriptors {
  public:
    held_descriptors(rlim_t limit, int up_to) {
        getrlimit(RLIMIT_NOFILE, &old_);
        rlimit changed = old_;
        if (up_to < 0)
            changed.rlim_cur = std::min(changed.rlim_cur, limit);
        else if (changed.rlim_cur < limit)
            changed.rlim_cur = limit;
        changed.rlim_max = std::max(changed.rlim_max, changed.rlim_cur);
        if (setrlimit(RLIMIT_NOFILE, &changed) != 0)
            return;
        for (;;) {
            int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ok_ = up_to < 0 && errno == EMFILE;
                break;
            }
            fds_.push_back(fd);
            if (up_to >= 0 && fd >= up_to) {
                ok_ = true;
                break;
            }
        }
    }
    ~held_descriptors() {
        for (int fd : fds_)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &old_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    bool ok_ = false;
    std::vector<int> fds_;
};

TEST_F(Exchange, SocketCreationFailureOpensNothing) {
    wsl_test::make_stale_socket_file(server_path()); // the server's name is there
    rat_type = 7;
    int32_t rc = 0;
    {
        held_descriptors exhauster(256, -1);
        ASSERT_TRUE(exhauster.ok()) << "cannot use up the descriptors: " << strerror(errno);
        rc = nwmngr_wsl_get_rat_type(kBssid);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(rat_type, 7);
    EXPECT_TRUE(logged_error("wpa socket get fd fail(-1)(")) << log_.dump();
    EXPECT_TRUE(logged_error("ctrl_sock not connected(")) << log_.dump();
    EXPECT_FALSE(lstat_file(client_path()).exists);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

// Non-blocking mode is a nicety: without it the probe goes on.  Only a
// failed write of the flags is logged.
TEST_F(Exchange, WithoutNonBlockingModeTheProbeGoesOn) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    for (int failing : {F_SETFL, F_GETFL}) {
        SCOPED_TRACE(failing == F_SETFL ? "F_SETFL fails" : "F_GETFL fails");
        log_.clear();
        libc_seams::fail_fcntl(failing);
        wsl_ctrl_conn_t conn{};
        ASSERT_EQ(nwmngr_wsl_connect_wpa(&conn), 0) << log_.dump();
        libc_seams::reset();
        EXPECT_EQ(fcntl(conn.fd, F_GETFL) & O_NONBLOCK, 0) << "left blocking";
        char reply[4096] = {};
        const std::string cmd = std::string("BSS ") + kBssid;
        EXPECT_EQ(
            nwmngr_wsl_poll_wpa_info(cmd.c_str(), static_cast<int32_t>(cmd.size()), reply, &conn),
            0)
            << log_.dump();
        EXPECT_NE(strstr(reply, "freq=2412\n"), nullptr) << reply;
        nwmngr_wsl_close_wpa(&conn);
        EXPECT_EQ(logged_at(NWMNGR_LOG_LEVEL_DEBUG, "fcntl operation failed("), failing == F_SETFL)
            << log_.dump();
        for (const alog_line &line : log_.lines())
            EXPECT_NE(line.prio, android_log_prio[NWMNGR_LOG_LEVEL_ERROR]) << line.line;
    }
    EXPECT_EQ(open_fd_count(), fds_before_);
}

TEST_F(Exchange, FullServerQueueFailsTheSend) {
    // A server that never reads, its queue filled by another client.
    int server = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    ASSERT_GE(filler, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, server_path().c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    int queued = 0;
    while (send(filler, "x", 1, 0) == 1 && queued < 100000)
        queued++;
    ASSERT_EQ(errno, EAGAIN);
    mark_fds();

    EXPECT_EQ(nwmngr_wsl_get_rat_type(kBssid), -1);
    EXPECT_TRUE(logged_error("ctrl_sock send poll cmd<BSS 02:00:00:00:01:00> Fail(-1, 11)("))
        << log_.dump();
    EXPECT_EQ(open_fd_count(), fds_before_);

    // The command is its count of bytes, logged without what follows them.
    const char unterminated[8] = {'P', 'I', 'N', 'G', 'X', 'X', 'X', 'X'};
    wsl_ctrl_conn_t conn{};
    char reply[4096] = {};
    EXPECT_EQ(nwmngr_wsl_poll_wpa_info(unterminated, 4, reply, &conn), -1);
    EXPECT_EQ(conn.state, 0);
    EXPECT_TRUE(logged_error("ctrl_sock send poll cmd<PING> Fail(-1, 11)(")) << log_.dump();
    EXPECT_EQ(open_fd_count(), fds_before_);
    close(filler);
    close(server);
}

TEST_F(Exchange, StaleClientFileIsReplaced) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    // Any socket goes: an earlier probe's belongs to radio by then.
    wsl_test::make_stale_socket_file(client_path());
    ASSERT_EQ(geteuid(), 0u) << "a file of radio's needs root to make";
    ASSERT_EQ(chown(client_path().c_str(), 1001, 1010), 0);
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
    // And the probe's own file, left behind, goes at the next probe.
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(lstat_file(client_path()).type, static_cast<mode_t>(S_IFSOCK));
    EXPECT_EQ(open_fd_count(), fds_before_);
}

// Whatever else sits at the client's name is not the probe's: it stays as it
// is, and the probe fails until someone removes it.
struct non_socket_case {
    const char *name;
    const char *type_text;
    std::function<void(const std::string &path, const std::string &dir)> make;
};
void PrintTo(const non_socket_case &c, std::ostream *os) {
    *os << c.name;
}

class ClientPathHoldsANonSocket : public Exchange,
                                  public ::testing::WithParamInterface<non_socket_case> {};

TEST_P(ClientPathHoldsANonSocket, ProbeFailsAndLeavesItAlone) {
    const non_socket_case &c = GetParam();
    wpa_test_peer peer(server_path());
    start_peer(peer);
    c.make(client_path(), dir_.path());
    const wsl_test::file_info before = lstat_file(client_path());
    ASSERT_TRUE(before.exists);
    struct stat st_before {};
    ASSERT_EQ(lstat(client_path().c_str(), &st_before), 0);

    rat_type = 8;
    for (int probe = 0; probe < 2; probe++) {
        SCOPED_TRACE("probe " + std::to_string(probe + 1));
        log_.clear();
        EXPECT_EQ(nwmngr_wsl_get_rat_type(kBssid), -1);
        EXPECT_EQ(rat_type, 8);
        EXPECT_TRUE(logged_error(std::string("local ctrl socket path is not a socket(") +
                                 c.type_text + "), path=" + client_path() + "("))
            << log_.dump();
        EXPECT_TRUE(logged_error("ctrl_sock not connected(")) << log_.dump();
        struct stat st_after {};
        ASSERT_EQ(lstat(client_path().c_str(), &st_after), 0) << "removed";
        EXPECT_EQ(st_after.st_ino, st_before.st_ino);
        EXPECT_EQ(st_after.st_mode, st_before.st_mode);
        EXPECT_EQ(st_after.st_uid, st_before.st_uid);
        EXPECT_EQ(st_after.st_gid, st_before.st_gid);
        EXPECT_EQ(open_fd_count(), fds_before_);
    }
    EXPECT_TRUE(peer.commands().empty());
    if (before.type == S_IFREG) {
        std::ifstream in(client_path());
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "keep");
    }

    // Once it is gone, the next probe binds the name again.
    std::error_code ec;
    std::filesystem::remove_all(client_path(), ec);
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientPathHoldsANonSocket,
    ::testing::Values(
        non_socket_case{
            "RegularFile", "regular file",
            [](const std::string &path, const std::string &) { std::ofstream(path) << "keep"; }},
        non_socket_case{"Directory", "directory",
                        [](const std::string &path, const std::string &) {
                            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                            std::ofstream(path + "/inside") << "keep";
                        }},
        // A link is not followed, whatever it points to (a socket included).
        non_socket_case{"LinkToASocket", "symbolic link",
                        [](const std::string &path, const std::string &dir) {
                            wsl_test::make_stale_socket_file(dir + "/other_socket");
                            ASSERT_EQ(symlink((dir + "/other_socket").c_str(), path.c_str()), 0);
                        }},
        non_socket_case{"DanglingLink", "symbolic link",
                        [](const std::string &path, const std::string &dir) {
                            ASSERT_EQ(symlink((dir + "/nothing").c_str(), path.c_str()), 0);
                        }},
        non_socket_case{"Fifo", "fifo",
                        [](const std::string &path, const std::string &) {
                            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                        }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Exchange, ClientFileIsForRadioAndTheWifiGroup) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    wsl_test::file_info client = lstat_file(client_path());
    EXPECT_EQ(client.type, static_cast<mode_t>(S_IFSOCK));
    EXPECT_EQ(client.mode, 0660u);
    EXPECT_FALSE(log_.contains("chmod fail(")) << log_.dump();
    if (geteuid() == 0) {
        EXPECT_EQ(client.uid, 1001u);
        EXPECT_EQ(client.gid, 1010u);
        EXPECT_FALSE(log_.contains("chown fail(")) << log_.dump();
    } else {
        // Without the right only the debug line shows; the probe went on.
        EXPECT_TRUE(log_.contains("[NWMNGR] chown fail(1)(")) << log_.dump();
    }
}

TEST_F(Exchange, WithoutRightsToModeAndOwnerTheProbeGoesOn) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    libc_seams::deny_mode_and_owner(client_path());
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
    std::vector<alog_line> debug;
    for (const alog_line &line : log_.lines())
        if (line.line.find("[NWMNGR] chmod fail(1)(") != std::string::npos ||
            line.line.find("[NWMNGR] chown fail(1)(") != std::string::npos)
            debug.push_back(line);
    ASSERT_EQ(debug.size(), 2u) << log_.dump();
    for (const alog_line &line : debug)
        EXPECT_EQ(line.prio, android_log_prio[NWMNGR_LOG_LEVEL_DEBUG]);
    for (const alog_line &line : log_.lines())
        EXPECT_NE(line.prio, android_log_prio[NWMNGR_LOG_LEVEL_ERROR]) << line.line;
}

// Between the probe's bind and its mode and owner steps, a rival who can
// write the socket directory puts something else at the client's name: the
// probe refuses it, changes nothing, removes nothing, and fails.  A hard link
// carries its inode's owner and is no link to look through; renamed over the
// name it replaces the socket in one step.
struct swap_case {
    const char *name;
    // Puts the rival's file at path (the client's name); returns the file
    // whose mode and owner must stay as they were, or "" for none.
    std::function<std::string(const std::string &path, const std::string &dir,
                              const std::string &server)>
        plant;
    // What the refusal names: the type, owner (-1: the process's user) and
    // link count found at the name; no type when the name is gone.
    const char *type;
    int64_t uid;
    int links;
    bool needs_root = false;
};
void PrintTo(const swap_case &c, std::ostream *os) {
    *os << c.name;
}

class ClientNameSwappedAfterBind : public Exchange,
                                   public ::testing::WithParamInterface<swap_case> {};

// A file of the process's user, mode 0600.
std::string make_precious(const std::string &dir) {
    const std::string target = dir + "/precious";
    std::ofstream(target) << "keep";
    EXPECT_EQ(chmod(target.c_str(), 0600), 0);
    return target;
}

// A new name for target at path, put there in one step as rename(2) does.
void rename_link_over(const std::string &target, const std::string &path) {
    const std::string tmp = path + ".swap";
    ASSERT_EQ(link(target.c_str(), tmp.c_str()), 0) << strerror(errno);
    ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0) << strerror(errno);
}

TEST_P(ClientNameSwappedAfterBind, IsRefusedAndLeftAlone) {
    const swap_case &c = GetParam();
    if (c.needs_root) {
        ASSERT_EQ(geteuid(), 0u) << "a socket of another user needs root to make";
    }
    wpa_test_peer peer(server_path());
    start_peer(peer);
    bool planted = false;
    std::string kept;
    struct stat at_name {};
    wsl_test::file_info kept_before;
    libc_seams::after_bind(client_path(), [&] {
        kept = c.plant(client_path(), dir_.path(), server_path());
        planted = true;
        if (lstat(client_path().c_str(), &at_name) != 0)
            at_name.st_ino = 0;
        if (!kept.empty())
            kept_before = lstat_file(kept);
    });

    wsl_ctrl_conn_t conn{};
    EXPECT_EQ(nwmngr_wsl_connect_wpa(&conn), -1) << log_.dump();
    if (conn.state == 1)
        nwmngr_wsl_close_wpa(&conn);
    ASSERT_TRUE(planted) << "the probe never bound";
    const int64_t uid = c.uid < 0 ? geteuid() : c.uid;
    const std::string message = c.type == nullptr
                                    ? "open local ctrl socket fail(2)"
                                    : std::string("local ctrl socket replaced after bind(") +
                                          c.type + ", uid " + std::to_string(uid) + ", links " +
                                          std::to_string(c.links) + ")";
    EXPECT_TRUE(logged_error(message + ", path=" + client_path() + "(")) << log_.dump();
    EXPECT_FALSE(log_.contains("chmod fail(")) << log_.dump();
    EXPECT_FALSE(log_.contains("chown fail(")) << log_.dump();

    struct stat now {};
    if (at_name.st_ino == 0) {
        EXPECT_NE(lstat(client_path().c_str(), &now), 0) << "something appeared at the name";
    } else {
        ASSERT_EQ(lstat(client_path().c_str(), &now), 0) << "the rival's file was removed";
        EXPECT_EQ(now.st_ino, at_name.st_ino);
    }
    if (!kept.empty()) {
        const wsl_test::file_info after = lstat_file(kept);
        EXPECT_EQ(after.type, kept_before.type);
        EXPECT_EQ(after.mode, kept_before.mode);
        EXPECT_EQ(after.uid, kept_before.uid);
        EXPECT_EQ(after.gid, kept_before.gid);
    }
    EXPECT_TRUE(peer.commands().empty());
    EXPECT_EQ(open_fd_count(), fds_before_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientNameSwappedAfterBind,
    ::testing::Values(
        swap_case{.name = "SymbolicLink",
                  .plant =
                      [](const std::string &path, const std::string &dir, const std::string &) {
                          const std::string target = make_precious(dir);
                          EXPECT_EQ(unlink(path.c_str()), 0);
                          EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
                          return target;
                      },
                  .type = "symbolic link",
                  .uid = -1,
                  .links = 1},
        swap_case{.name = "HardLinkToAFile",
                  .plant =
                      [](const std::string &path, const std::string &dir, const std::string &) {
                          const std::string target = make_precious(dir);
                          rename_link_over(target, path);
                          return target;
                      },
                  .type = "regular file",
                  .uid = -1,
                  .links = 2},
        // The supplicant's own socket, the process's user's here: a socket of
        // the right owner, but with a second name.
        swap_case{.name = "HardLinkToTheServerSocket",
                  .plant =
                      [](const std::string &path, const std::string &, const std::string &server) {
                          rename_link_over(server, path);
                          return server;
                      },
                  .type = "socket",
                  .uid = -1,
                  .links = 2},
        swap_case{.name = "SocketOfAnotherUser",
                  .plant =
                      [](const std::string &path, const std::string &dir, const std::string &) {
                          const std::string other = dir + "/other_socket";
                          wsl_test::make_stale_socket_file(other);
                          EXPECT_EQ(chown(other.c_str(), 1234, 1234), 0);
                          EXPECT_EQ(rename(other.c_str(), path.c_str()), 0);
                          return path;
                      },
                  .type = "socket",
                  .uid = 1234,
                  .links = 1,
                  .needs_root = true},
        swap_case{.name = "NameRemoved",
                  .plant =
                      [](const std::string &path, const std::string &, const std::string &) {
                          EXPECT_EQ(unlink(path.c_str()), 0);
                          return std::string();
                      },
                  .type = nullptr,
                  .uid = -1,
                  .links = 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The probe's own socket passed its checks, but the connect fails; meanwhile
// a rival renamed a file of its own over the client's name.  The probe
// removes only the inode its bind made, so the rival's file stays.
struct swap_before_connect_case {
    const char *name;
    void (*make)(const std::string &path); // the rival's file, before the rename
};
void PrintTo(const swap_before_connect_case &c, std::ostream *os) {
    *os << c.name;
}

class ClientNameSwappedBeforeAFailedConnect
    : public Exchange,
      public ::testing::WithParamInterface<swap_before_connect_case> {};

TEST_P(ClientNameSwappedBeforeAFailedConnect, OnlyTheProbesSocketIsRemoved) {
    wsl_test::make_stale_socket_file(server_path()); // connect: refused
    const std::string rival = dir_.file("rival");
    GetParam().make(rival);
    struct stat planted {};
    ASSERT_EQ(lstat(rival.c_str(), &planted), 0);
    libc_seams::before_connect(server_path(), [&] {
        EXPECT_EQ(rename(rival.c_str(), client_path().c_str()), 0) << strerror(errno);
    });
    mark_fds();

    EXPECT_EQ(nwmngr_wsl_get_rat_type(kBssid), -1);
    EXPECT_TRUE(logged_error("Can't connect to wpa server side(111), path=" + server_path() + "("))
        << log_.dump();
    struct stat now {};
    ASSERT_EQ(lstat(client_path().c_str(), &now), 0) << "the rival's file was removed";
    EXPECT_EQ(now.st_ino, planted.st_ino);
    EXPECT_EQ(now.st_mode, planted.st_mode);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientNameSwappedBeforeAFailedConnect,
    ::testing::Values(swap_before_connect_case{"RegularFile",
                                               [](const std::string &path) {
                                                   std::ofstream(path) << "keep";
                                               }},
                      // A socket too, as the probe's was: only the inode tells them apart.
                      swap_before_connect_case{
                          "OtherSocket",
                          [](const std::string &path) { wsl_test::make_stale_socket_file(path); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Exchange, DescriptorAboveFdSetSize) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    peer.set_events_before_reply(1); // two waits on the high descriptor
    {
        held_descriptors filler(2048, 1024);
        ASSERT_TRUE(filler.ok()) << "cannot hold descriptors up to 1024: " << strerror(errno);
        wsl_ctrl_conn_t conn{};
        char reply[4096] = {};
        const std::string cmd = std::string("BSS ") + kBssid;
        ASSERT_EQ(
            nwmngr_wsl_poll_wpa_info(cmd.c_str(), static_cast<int32_t>(cmd.size()), reply, &conn),
            0)
            << log_.dump();
        EXPECT_GT(conn.fd, 1024);
        EXPECT_NE(strstr(reply, "freq=2412\n"), nullptr) << reply;
        nwmngr_wsl_close_wpa(&conn);

        ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
        EXPECT_EQ(rat_type, 9);
    }
    EXPECT_EQ(open_fd_count(), fds_before_);
}

std::atomic<int> g_signals{0};
void count_signal(int) {
    g_signals++;
}

// SIGUSR1 counted while it lives, without SA_RESTART, so that a wait it
// lands in sees EINTR; the old action comes back afterwards.
class counted_sigusr1 {
  public:
    counted_sigusr1() {
        struct sigaction sa {};
        sa.sa_handler = count_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        g_signals = 0;
        ok_ = sigaction(SIGUSR1, &sa, &old_) == 0;
    }
    ~counted_sigusr1() {
        if (ok_)
            sigaction(SIGUSR1, &old_, nullptr);
    }
    counted_sigusr1(const counted_sigusr1 &) = delete;
    counted_sigusr1 &operator=(const counted_sigusr1 &) = delete;
    bool ok() const { return ok_; }

  private:
    struct sigaction old_ {};
    bool ok_ = false;
};

TEST_F(Exchange, SignalsDuringTheWaitDoNotResendOrFail) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    counted_sigusr1 signals;
    ASSERT_TRUE(signals.ok());

    peer.hold_replies(true);
    int32_t rc = -2;
    std::thread probe([&] { rc = nwmngr_wsl_get_rat_type(kBssid); });
    ASSERT_TRUE(peer.wait_commands(1, 10000));
    // The probe is in its wait or about to be; every signal that lands in
    // it interrupts it.
    constexpr int kSignals = 20;
    for (int i = 0; i < kSignals; i++) {
        pthread_kill(probe.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    peer.hold_replies(false);
    probe.join();

    EXPECT_EQ(g_signals.load(), kSignals);
    EXPECT_EQ(rc, 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
    EXPECT_EQ(peer.commands().size(), 1u);
    EXPECT_FALSE(log_.contains("select Fail")) << log_.dump();
    EXPECT_EQ(open_fd_count(), fds_before_);
}

// Whoever may write the client's socket file can queue datagrams there
// until the probe connects (the kernel turns other senders away only from
// then on): each is dropped, and only the server's reply counts.
struct forgery_case {
    const char *name;
    bool drain_finds_nothing; // the forgeries are still queued when the reply is awaited
    const char *message;
};
void PrintTo(const forgery_case &c, std::ostream *os) {
    *os << c.name;
}

class ForgedDatagrams : public Exchange, public ::testing::WithParamInterface<forgery_case> {};

sockaddr_un unix_address(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof(addr.sun_path) - 1));
    return addr;
}

TEST_P(ForgedDatagrams, AreDroppedAndTheServersReplyTaken) {
    const forgery_case &c = GetParam();
    wpa_test_peer peer(server_path());
    start_peer(peer); // kBssid: 802.11n
    // Its name is its own choice, control characters included; the log
    // shows them as '?'.
    const std::string forger_path = dir_.file("forger\x1b[0m\nE fake");
    const std::string forger_shown = dir_.file("forger?[0m?E fake");
    int forger = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(forger, 0);
    const sockaddr_un forger_addr = unix_address(forger_path);
    ASSERT_EQ(bind(forger, reinterpret_cast<const sockaddr *>(&forger_addr), sizeof(forger_addr)),
              0);
    mark_fds();

    std::vector<uint8_t> vht = {191, 12};
    vht.resize(14, 0);
    const std::vector<std::string> forged = {
        wpa_test_peer::bss_reply({kBssid, 5180, vht}, 0), // 802.11ac
        "",                                               // "connection terminated"
        "<3>CTRL-EVENT-FORGED",
    };
    libc_seams::after_bind(client_path(), [&] {
        const sockaddr_un to = unix_address(client_path());
        for (const std::string &d : forged)
            EXPECT_EQ(sendto(forger, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&to),
                             sizeof(to)),
                      static_cast<ssize_t>(d.size()));
    });
    if (c.drain_finds_nothing)
        libc_seams::fail_next_nowait_recv(EAGAIN);

    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
    EXPECT_EQ(peer.commands().size(), 1u);
    EXPECT_EQ(log_.count(std::string("[NWMNGR] ") + c.message), forged.size()) << log_.dump();
    EXPECT_EQ(log_.count("from=" + forger_shown + "("), forged.size()) << log_.dump();
    for (const std::string &d : forged)
        EXPECT_TRUE(
            logged_error(c.message + std::to_string(d.size()) + "), from=" + forger_shown + "("))
            << log_.dump();
    EXPECT_EQ(open_fd_count(), fds_before_);
    close(forger);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedDatagrams,
    ::testing::Values(forgery_case{.name = "QueuedBeforeTheCommand",
                                   .drain_finds_nothing = false,
                                   .message = "ctrl_sock drop queued datagram(len "},
                      // Should anything outlast the emptying of the queue, the
                      // sender's address still gives it away.
                      forgery_case{.name = "NotFromTheServer",
                                   .drain_finds_nothing = true,
                                   .message = "ctrl_sock drop datagram not from server(len "}),
    [](const auto &info) { return std::string(info.param.name); });

// The server's address is the one it bound; the probe's path may name the
// same socket in other words ("dir//wlan0") and still take its replies.
TEST_F(Exchange, ServerNamedInOtherWordsIsStillTheServer) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    wsl_test::scoped_env env("NWMNGR_WIFI_SOCKET_DIR", dir_.path() + "/");
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
    EXPECT_FALSE(log_.contains("ctrl_sock drop")) << log_.dump();
}

// A supplicant that answers its first command with nothing but event
// messages, one right away and one each period after, for at most limit.
class event_stream_server {
  public:
    event_stream_server(const std::string &path, std::chrono::milliseconds period,
                        std::chrono::milliseconds limit)
        : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = unix_address(path);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0)
            return;
        thread_ = std::thread([this, period, limit] { serve(period, limit); });
    }
    ~event_stream_server() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    event_stream_server(const event_stream_server &) = delete;
    event_stream_server &operator=(const event_stream_server &) = delete;

    bool ok() const { return thread_.joinable(); }
    int commands() const { return commands_; }
    // One event message from the server's own socket, unasked.
    void send_event_to(const std::string &path) const {
        const sockaddr_un to = unix_address(path);
        sendto(fd_, kEvent, sizeof(kEvent) - 1, 0, reinterpret_cast<const sockaddr *>(&to),
               sizeof(to));
    }

  private:
    void serve(std::chrono::milliseconds period, std::chrono::milliseconds limit) {
        sockaddr_un from{};
        socklen_t from_len = 0;
        char buf[256];
        while (!stop_ && commands_ == 0) {
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, 10) != 1)
                continue;
            from_len = sizeof(from);
            if (recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from),
                         &from_len) >= 0)
                commands_++;
        }
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (!stop_ && std::chrono::steady_clock::now() - start < limit) {
            if (std::chrono::steady_clock::now() >= next) {
                sendto(fd_, kEvent, sizeof(kEvent) - 1, 0, reinterpret_cast<sockaddr *>(&from),
                       from_len);
                next += period;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static constexpr char kEvent[] = "<3>CTRL-EVENT-SCAN-STARTED ";
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> commands_{0};
    std::thread thread_;
};

// One deadline of 5 s for the whole exchange, on a clock no signal resets:
// neither event messages nor interrupted waits extend it, and neither does a
// server that keeps the queue full before the command goes out (the command
// is then never sent).
enum class stall : uint8_t {
    event_every_second,
    signal_every_100ms,
    flood_before_the_command
};
struct stall_case {
    const char *name;
    stall how;
    int commands; // that reach the server
};
void PrintTo(const stall_case &c, std::ostream *os) {
    *os << c.name;
}

class StalledExchange : public Exchange, public ::testing::WithParamInterface<stall_case> {};

TEST_P(StalledExchange, EndsAtTheDeadline) {
    using namespace std::chrono_literals;
    const stall_case &c = GetParam();
    // Each would hold an exchange without one deadline for 12 s and more.
    std::optional<event_stream_server> events;
    std::optional<wpa_test_peer> silent;
    if (c.how != stall::signal_every_100ms) {
        events.emplace(server_path(), 1000ms, 20000ms);
        ASSERT_TRUE(events->ok()) << strerror(errno);
    } else {
        silent.emplace(server_path());
        ASSERT_TRUE(silent->ok()) << silent->error();
        silent->set_reply(wpa_peer_reply::none);
    }
    counted_sigusr1 signals;
    ASSERT_TRUE(signals.ok());
    mark_fds();

    std::atomic<bool> done{false};
    int32_t rc = -2;
    std::chrono::steady_clock::duration took{};
    std::thread probe([&] {
        const auto start = std::chrono::steady_clock::now();
        if (c.how == stall::flood_before_the_command) {
            // One more event each time the queue is emptied, for 12 s.
            libc_seams::before_each_nowait_recv([&, until = start + 12s] {
                std::this_thread::sleep_for(1ms);
                if (std::chrono::steady_clock::now() < until)
                    events->send_event_to(client_path());
            });
        }
        rc = nwmngr_wsl_get_rat_type(kBssid);
        took = std::chrono::steady_clock::now() - start;
        libc_seams::before_each_nowait_recv(nullptr);
        done = true;
    });
    if (c.how == stall::signal_every_100ms) {
        const auto start = std::chrono::steady_clock::now();
        while (!done && std::chrono::steady_clock::now() - start < 15s) {
            pthread_kill(probe.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(100ms);
        }
    }
    probe.join();

    EXPECT_EQ(rc, -1);
    EXPECT_EQ(log_.count("[NWMNGR] ctrl_sock fd select timeout("), 1u) << log_.dump();
    // Not a measurement: only that the wait was bounded by about 5 s.
    EXPECT_GE(took, 5s - 50ms);
    EXPECT_LE(took, 5s + 2500ms) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(events ? events->commands() : static_cast<int>(silent->commands().size()),
              c.commands);
    EXPECT_EQ(open_fd_count(), fds_before_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StalledExchange,
    ::testing::Values(
        stall_case{.name = "EventEverySecond", .how = stall::event_every_second, .commands = 1},
        stall_case{.name = "SignalEvery100Ms", .how = stall::signal_every_100ms, .commands = 1},
        stall_case{.name = "FloodBeforeTheCommand",
                   .how = stall::flood_before_the_command,
                   .commands = 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The client's path is the longer of the two; it must fit sun_path with
// its zero, 107 characters.
TEST_F(Exchange, PathsMustFitAUnixAddress) {
    const std::string client_name = "/nwmngr_ctrlconn";
    for (size_t client_len : {107u, 108u}) {
        SCOPED_TRACE(client_len);
        std::string dir = dir_.path() + "/";
        size_t pad = client_len - client_name.size() - dir.size();
        ASSERT_LT(pad, 256u) << "temporary directory too deep for the test";
        dir += std::string(pad, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ((dir + client_name).size(), client_len);
        wsl_test::scoped_env env("NWMNGR_WIFI_SOCKET_DIR", dir);

        wpa_test_peer peer(dir + "/wlan0");
        ASSERT_TRUE(peer.ok()) << peer.error();
        peer.add_bss({kBssid, 5180, {}});
        size_t fds = open_fd_count();
        log_.clear();
        int32_t rc = nwmngr_wsl_get_rat_type(kBssid);
        if (client_len == 107) {
            EXPECT_EQ(rc, 0) << log_.dump();
            EXPECT_TRUE(lstat_file(dir + client_name).exists);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(logged_error("wpa socket path too long, at most 107 characters("))
                << log_.dump();
            EXPECT_TRUE(peer.commands().empty());
            // Nothing at the full name nor at a shortened one.
            EXPECT_FALSE(lstat_file(dir + client_name).exists);
            EXPECT_FALSE(lstat_file((dir + client_name).substr(0, 107)).exists);
        }
        EXPECT_EQ(open_fd_count(), fds);
    }
}

} // namespace
