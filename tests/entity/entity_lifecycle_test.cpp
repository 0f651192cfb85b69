// The entity's entry points against the real framework stand-in.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/nwmngr_log.h"
#include "entity/nwmngr.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/nwmngr_task.h"
#include "tests/support/peer_task.h"

namespace {

// Keeps the order the framework reports, so the comparisons below also catch reordered or repeated
// ids. The count is clamped to the array in case more than 32 are reported.
std::vector<uint32_t> subscriptions(int32_t task_id) {
    uint32_t ids[32];
    size_t n = tafe_host_task_subscriptions(task_id, ids, 32);
    return std::vector<uint32_t>(ids, ids + std::min<size_t>(n, 32));
}

// Checks around each test that no event leaked and none was freed badly. The counters are compared
// with a baseline, not with zero, so one test's leftovers do not fail the next. A test has to stop
// its entity before it ends, because the check runs straight after the body.
class EntityLifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears registrations left by earlier tests, so that the URC count seen after init is
        // init's own.
        tafe_host_urc_clear();
        live_before_ = tafe_host_live_events();
        bad_before_ = tafe_host_bad_frees();
    }
    void TearDown() override {
        EXPECT_EQ(tafe_host_live_events(), live_before_);
        EXPECT_EQ(tafe_host_bad_frees(), bad_before_);
    }
    long live_before_ = 0;
    long bad_before_ = 0;
};

TEST_F(EntityLifecycle, InitStartsBothTasksWithTheirSubscriptionsAndHandlers) {
    nwmngr_entity_t entity{};
    // The second argument is an arbitrary non-null pointer. The handler checks below show that the
    // tasks receive the private block as user data and not this value.
    ASSERT_EQ(nwmngr_entity_init(&entity, reinterpret_cast<void *>(0x1234)), &entity);
    EXPECT_EQ(entity.id, 15);
    auto *priv = static_cast<nwmngr_priv_t *>(entity.priv);
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(priv->ps_reg_mode, 2);
    EXPECT_EQ(priv->wifi_state, 0);
    EXPECT_EQ(priv->ps_state, -1);
    EXPECT_EQ(priv->data_state, 0);

    EXPECT_EQ(tafe_host_task_entity_id(801), 15);
    EXPECT_EQ(tafe_host_task_entity_id(802), 15);
    EXPECT_EQ(subscriptions(801), (std::vector<uint32_t>{802, 801, 602, 104, 610, 806}));
    EXPECT_EQ(subscriptions(802), (std::vector<uint32_t>{808, 809}));

    // Eight slots for two expected entries, so a surplus registration would show in the count.
    tafe_urc_subscription_t urcs[8];
    size_t n = tafe_host_urc_subscriptions(urcs, 8);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(urcs[0].prefix, "+CGREG");
    EXPECT_STREQ(urcs[1].prefix, "+CEREG");
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(urcs[i].task_id, 801);
        EXPECT_EQ(urcs[i].event_id, 104u);
        EXPECT_EQ(urcs[i].mode, 1);
    }

    tafe_task_hdl_t hdl = nullptr;
    void *user_data = nullptr;
    ASSERT_EQ(tafe_host_task_handler(801, &hdl, &user_data), 0);
    EXPECT_EQ(hdl, &nwmngr_task_hdl);
    EXPECT_EQ(user_data, priv);
    ASSERT_EQ(tafe_host_task_handler(802, &hdl, &user_data), 0);
    EXPECT_EQ(hdl, &nwmngr_cell_info_task_hdl);
    EXPECT_EQ(user_data, priv);

    EXPECT_EQ(nwmngr_entity_exit(&entity), &entity);
}

TEST_F(EntityLifecycle, ExitStopsBothTasksAndASecondExitIsHarmless) {
    nwmngr_entity_t entity{};
    ASSERT_EQ(nwmngr_entity_init(&entity, nullptr), &entity);
    EXPECT_EQ(nwmngr_entity_exit(&entity), &entity);
    EXPECT_EQ(entity.id, 0);
    EXPECT_EQ(entity.priv, nullptr);
    EXPECT_EQ(tafe_host_task_running(801), 0);
    EXPECT_EQ(tafe_host_task_running(802), 0);

    // Only the id is put back while the block pointer stays null, so the second exit has nothing
    // to stop and just clears the id again.
    entity.id = 15;
    EXPECT_EQ(nwmngr_entity_exit(&entity), &entity);
    EXPECT_EQ(entity.id, 0);

    // The entity comes up again on the same descriptor once it is down.
    ASSERT_EQ(nwmngr_entity_init(&entity, nullptr), &entity);
    EXPECT_EQ(tafe_host_task_running(801), 1);
    EXPECT_EQ(nwmngr_entity_exit(&entity), &entity);
}

TEST_F(EntityLifecycle, ExitWithoutABlockOnlyClearsTheId) {
    nwmngr_entity_t entity{15, nullptr};
    EXPECT_EQ(nwmngr_entity_exit(&entity), &entity);
    EXPECT_EQ(entity.id, 0);
    EXPECT_EQ(nwmngr_entity_exit(nullptr), nullptr);
}

TEST_F(EntityLifecycle, ExitWithEventsStillQueuedFreesThem) {
    nwmngr_entity_t entity{};
    ASSERT_EQ(nwmngr_entity_init(&entity, nullptr), &entity);
    auto *priv = static_cast<nwmngr_priv_t *>(entity.priv);
    // Requests that the cell-information task answers by itself; whatever is
    // still queued when it stops is freed by the framework.
    for (int i = 0; i < 200; i++) {
        tafe_event_t *ev = tafe_event_alloc(nullptr);
        ASSERT_NE(ev, nullptr);
        event_set_id(ev, 809);
        // A failed send leaves the event with the sender, so it is freed here; otherwise the live
        // count in TearDown would be off.
        if (tafe_task_send_event(&priv->task, ev, 802) < 0)
            tafe_event_free(ev);
    }
    // Nothing waits for the queue first, so how many of the 200 requests were already handled
    // varies between runs. The leak check has to hold for any split.
    EXPECT_EQ(nwmngr_entity_exit(&entity), &entity);
    EXPECT_EQ(tafe_host_wait_idle(5000), 0);
}

// The main task is held in a blocking read of the modem (whose manager never
// answers) while more requests queue behind it: exit wakes the read, waits
// for the handler, and frees what is still queued.
TEST_F(EntityLifecycle, ExitWakesABlockedMainTaskAndFreesTheRequestsQueuedBehindIt) {
    nwmngr_test::PeerTask modem_manager(105); // takes AT requests, never answers
    nwmngr_test::PeerTask requester(201);
    ASSERT_TRUE(modem_manager.ok() && requester.ok());
    nwmngr_entity_t entity{};
    ASSERT_EQ(nwmngr_entity_init(&entity, nullptr), &entity);

    ASSERT_EQ(requester.send(801, 802), 0);
    // Seeing the request arrive proves that the main task has entered its read. Without this wait,
    // exit could run before there was anything to wake.
    ASSERT_NE(modem_manager.wait_for(101), nullptr) << "the read never reached the modem manager";
    const uint8_t on[4] = {1, 0, 0, 0};
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(requester.send(801, 806, on), 0);
    // The short wait is expected to time out, which confirms that the task is still held when exit
    // is called.
    EXPECT_EQ(tafe_host_wait_idle(20), -2) << "the main task is held in its read";

    EXPECT_EQ(nwmngr_entity_exit(&entity), &entity);
    EXPECT_EQ(tafe_host_task_running(801), 0);
    EXPECT_EQ(tafe_host_task_running(802), 0);
    // Whatever the woken read answered is the requester's to free, and the
    // queued requests were never handled: no 807 answers came.
    EXPECT_EQ(requester.wait_for(807, std::chrono::milliseconds(0)), nullptr);
    EXPECT_EQ(tafe_host_wait_idle(5000), 0);
}

TEST(EntityVersion, WritesExactlyTwoDebugLines) {
    alog_capture_start();
    nwmngr_entity_version();
    std::vector<alog_line> lines = alog_capture_take();
    ASSERT_EQ(lines.size(), 2u);
    for (const alog_line &l : lines) {
        EXPECT_EQ(l.prio, android_log_prio[NWMNGR_LOG_LEVEL_DEBUG]);
        EXPECT_EQ(l.tag, android_log_tag[0]);
    }
    const std::regex version(
        R"(^ \(   nwmngr_entity_version, +(\d+)\) \[NWMNGR\] NWMNGR Version : 1\.0\.151020\(nwmngr_entity_version:(\d+)\)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0].msg, m, version)) << lines[0].msg;
    EXPECT_EQ(m[1], m[2]);
    // The day may start with a space because __DATE__ pads days below ten that way.
    const std::regex build(
        R"(^ \(   nwmngr_entity_version, +\d+\) \[NWMNGR\] NWMNGR Build Time : [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d\(nwmngr_entity_version:\d+\)$)");
    EXPECT_TRUE(std::regex_match(lines[1].msg, build)) << lines[1].msg;
}

// The log macro itself.  Each function logs one line and returns the line
// it logged from (both on one source line, so __LINE__ is that line).
// clang-format off
int a_function_whose_name_is_long(const char *outside) { NWMNGR_LOGE("text %s ", outside); return __LINE__; }
int log_debug(void) { NWMNGR_LOGD("debug %d", 7); return __LINE__; }
// clang-format on

std::string right_aligned(const std::string &text, size_t width) {
    // The guard keeps the unsigned subtraction from wrapping when the text is already wider. Width
    // 4 turns "7" into three spaces and the digit.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// " (%24.24s, %4d) [NWMNGR] " message "(%s:%d)", built without printf.
std::string expected_line(const std::string &func, int line, const std::string &message) {
    // Only the prefix cuts and pads the name; the tail carries it whole. "log_debug" has 9
    // characters, so it gets 15 leading spaces.
    return " (" + right_aligned(func.substr(0, 24), 24) + ", " +
           right_aligned(std::to_string(line), 4) + ") [NWMNGR] " + message + "(" + func + ":" +
           std::to_string(line) + ")";
}

TEST(EntityLog, LineHasTheExactFormat) {
    alog_capture_start();
    const int long_line = a_function_whose_name_is_long("%s%n%x"); // outside text is never a format
    const int debug_line = log_debug();
    std::vector<alog_line> lines = alog_capture_take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].msg,
              expected_line("a_function_whose_name_is_long", long_line, "text %s%n%x "));
    // 28 is the two opening characters, 24 columns of name and the two characters after it. The
    // function's name has 29 characters, so "_long" is dropped.
    EXPECT_EQ(lines[0].msg.substr(0, 28), " (a_function_whose_name_is, ")
        << "the name is cut to 24 columns";
    EXPECT_EQ(lines[1].msg, expected_line("log_debug", debug_line, "debug 7"));
}

// Priority and tag come from the host's tables, whatever the host puts there.
TEST(EntityLog, PriorityAndTagComeFromTheHostsTables) {
    const int saved_error = android_log_prio[NWMNGR_LOG_LEVEL_ERROR];
    const int saved_debug = android_log_prio[NWMNGR_LOG_LEVEL_DEBUG];
    const char *saved_tags[2] = {android_log_tag[0], android_log_tag[1]};
    const pid_t saved_pid = kel_pid;
    android_log_prio[NWMNGR_LOG_LEVEL_ERROR] = 41;
    android_log_prio[NWMNGR_LOG_LEVEL_DEBUG] = 48;
    android_log_tag[0] = "IN_HOST";
    android_log_tag[1] = "ELSEWHERE";

    alog_capture_start();
    kel_pid = getpid();
    a_function_whose_name_is_long("here");
    log_debug();
    kel_pid = getpid() + 1;
    a_function_whose_name_is_long("elsewhere");
    log_debug();
    std::vector<alog_line> lines = alog_capture_take();

    kel_pid = saved_pid;
    android_log_prio[NWMNGR_LOG_LEVEL_ERROR] = saved_error;
    android_log_prio[NWMNGR_LOG_LEVEL_DEBUG] = saved_debug;
    android_log_tag[0] = saved_tags[0];
    android_log_tag[1] = saved_tags[1];

    ASSERT_EQ(lines.size(), 4u);
    const struct {
        int prio;
        const char *tag;
    } want[] = {{.prio = 41, .tag = "IN_HOST"},
                {.prio = 48, .tag = "IN_HOST"},
                {.prio = 41, .tag = "ELSEWHERE"},
                {.prio = 48, .tag = "ELSEWHERE"}};
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].prio, want[i].prio) << i;
        EXPECT_EQ(lines[i].tag, want[i].tag) << i;
    }
}

// Standard output is flushed after a write the log took, and only then.
TEST(EntityLog, FlushesStandardOutputAfterASuccessfulWriteOnly) {
    std::string path =
        (std::filesystem::temp_directory_path() / "entity_log_flush.XXXXXX").string();
    // mkstemp replaces the X's in place, so afterwards path names the real file.
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    FILE *out = fdopen(fd, "w");
    ASSERT_NE(out, nullptr);
    // Full buffering with 64 KiB keeps a few bytes in memory until something flushes them. The
    // buffer is static because the stream may outlive this function if an ASSERT returns early.
    static char buffer[1 << 16];
    ASSERT_EQ(setvbuf(out, buffer, _IOFBF, sizeof buffer), 0);
    // The size on disk counts only what has been flushed, which makes a flush visible from outside
    // the stream.
    auto written = [&path] { return std::filesystem::file_size(path); };

    FILE *const saved_stdout = stdout;
    ASSERT_EQ(alog_set_output_file("/dev/full"), 0); // every write fails
    // stdout is swapped only around the logging call and put back before the check, so the test
    // framework's own output does not land in the measured file.
    stdout = out;
    fputs("pending", stdout);
    log_debug();
    stdout = saved_stdout;
    EXPECT_EQ(written(), 0u) << "a failed write must not flush";

    ASSERT_EQ(alog_set_output_file(nullptr), 0);
    alog_set_output_enabled(0); // the write succeeds, nothing shows
    stdout = out;
    log_debug();
    stdout = saved_stdout;
    alog_set_output_enabled(1);
    // The 7 bytes are "pending", still buffered from the first half. The log line itself does not
    // go to this file, so only the flush can have changed its size.
    EXPECT_EQ(written(), 7u) << "a successful write flushes standard output";

    fclose(out);
    unlink(path.c_str());
}

} // namespace
