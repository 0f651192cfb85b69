// The connection and the exchange against the supplicant test peer: what is
// sent, how each failure ends, and the client's socket file.
#include <errno.h>
#include <fcntl.h>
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
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr.h"
#include "base/nwmngr_log.h"
#include "platform/peers/wpa_test_peer.h"
#include "supplicant/probe.h"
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

TEST_F(Exchange, BindFailureClosesTheSocket) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    // A directory at the client's name survives the unlink, so bind finds
    // the name taken.
    ASSERT_EQ(mkdir(client_path().c_str(), 0700), 0);
    rat_type = 7;
    EXPECT_EQ(nwmngr_wsl_get_rat_type(kBssid), -1);
    EXPECT_EQ(rat_type, 7);
    EXPECT_TRUE(logged_error("bind local ctrl socket fail(98), path=" + client_path() + "("))
        << log_.dump();
    EXPECT_TRUE(logged_error("ctrl_sock not connected(")) << log_.dump();
    EXPECT_TRUE(peer.commands().empty());
    EXPECT_EQ(open_fd_count(), fds_before_);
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
    wsl_test::make_stale_socket_file(client_path());
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);

    // A regular file in the way goes too.
    ASSERT_EQ(unlink(client_path().c_str()), 0);
    std::ofstream(client_path()) << "stale";
    ASSERT_EQ(nwmngr_wsl_get_rat_type(kBssid), 0) << log_.dump();
    EXPECT_EQ(lstat_file(client_path()).type, static_cast<mode_t>(S_IFSOCK));
    EXPECT_EQ(open_fd_count(), fds_before_);
}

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

// A link at the client's name, planted before the probe or (the real risk)
// between its bind and its chmod, with the C library taking
// AT_SYMLINK_NOFOLLOW itself or refusing it as older ones do.
struct link_case {
    const char *name;
    bool planted_after_bind;
    bool old_libc;
};
void PrintTo(const link_case &c, std::ostream *os) {
    *os << c.name;
}

class ClientLink : public Exchange, public ::testing::WithParamInterface<link_case> {};

TEST_P(ClientLink, TargetKeepsItsModeAndOwner) {
    const link_case &c = GetParam();
    wpa_test_peer peer(server_path());
    start_peer(peer);
    const std::string target = dir_.file("precious");
    std::ofstream(target) << "keep";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const wsl_test::file_info before = lstat_file(target);

    if (c.planted_after_bind)
        libc_seams::plant_link_after_bind(client_path(), target);
    else
        ASSERT_EQ(symlink(target.c_str(), client_path().c_str()), 0);
    libc_seams::refuse_nofollow_fchmodat(c.old_libc);

    wsl_ctrl_conn_t conn{};
    ASSERT_EQ(nwmngr_wsl_connect_wpa(&conn), 0) << log_.dump();
    nwmngr_wsl_close_wpa(&conn);

    wsl_test::file_info after = lstat_file(target);
    EXPECT_EQ(after.type, static_cast<mode_t>(S_IFREG));
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.uid, before.uid);
    EXPECT_EQ(after.gid, before.gid);
    wsl_test::file_info client = lstat_file(client_path());
    if (c.planted_after_bind) {
        EXPECT_EQ(client.type, static_cast<mode_t>(S_IFLNK));
        EXPECT_TRUE(logged("chmod fail(95)(")) << log_.dump();
    } else {
        // The link was removed before the bind; the socket got its mode.
        EXPECT_EQ(client.type, static_cast<mode_t>(S_IFSOCK));
        EXPECT_EQ(client.mode, 0660u);
        EXPECT_FALSE(log_.contains("chmod fail(")) << log_.dump();
    }
    EXPECT_EQ(open_fd_count(), fds_before_);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientLink,
                         ::testing::Values(link_case{"BeforeProbe", false, false},
                                           link_case{"BeforeProbeOldLibc", false, true},
                                           link_case{"AfterBind", true, false},
                                           link_case{"AfterBindOldLibc", true, true}),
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

TEST_F(Exchange, SignalsDuringTheWaitDoNotResendOrFail) {
    wpa_test_peer peer(server_path());
    start_peer(peer);
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: poll sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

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
    sigaction(SIGUSR1, &old, nullptr);

    EXPECT_EQ(g_signals.load(), kSignals);
    EXPECT_EQ(rc, 0) << log_.dump();
    EXPECT_EQ(rat_type, 9);
    EXPECT_EQ(peer.commands().size(), 1u);
    EXPECT_FALSE(log_.contains("select Fail")) << log_.dump();
    EXPECT_EQ(open_fd_count(), fds_before_);
}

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
