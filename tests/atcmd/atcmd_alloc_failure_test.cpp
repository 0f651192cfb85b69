// A request that cannot be made is a command not sent.  This binary puts its
// own tafe_event_alloc and event_set_data in front of the framework's, so
// that a test can make the next call on one thread fail.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "atcmd/atcmd_channel.h"
#include "base/tafe.h"
#include "platform/log/log_host.h"
#include "platform/tafe/tafe_host.h"
#include "tests/support/peer_task.h"
#include "tests/support/scripted_modem.h"

namespace {

thread_local bool fail_next_alloc = false;
thread_local bool fail_next_set_data = false;

template <class Fn> Fn real(const char *name) {
    void *sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr)
        abort(); // the framework stand-in is not linked: nothing can run
    return reinterpret_cast<Fn>(sym);
}

} // namespace

extern "C" tafe_event_t *tafe_event_alloc(tafe_event_t *request) {
    static auto next = real<tafe_event_t *(*)(tafe_event_t *)>("tafe_event_alloc");
    if (fail_next_alloc) {
        fail_next_alloc = false;
        return nullptr;
    }
    return next(request);
}

extern "C" int event_set_data(tafe_event_t *event, const void *data, size_t len) {
    static auto next = real<int (*)(tafe_event_t *, const void *, size_t)>("event_set_data");
    if (fail_next_set_data) {
        fail_next_set_data = false;
        return -1;
    }
    return next(event, data, len);
}

namespace {

using nwmngr_test::PeerTask;
using nwmngr_test::ScriptedModem;

constexpr int32_t kCallerTaskId = 4802;

struct failure_case {
    const char *name;
    bool alloc;    // else event_set_data fails
    bool blocking; // else the non-blocking form
};

const failure_case kCases[] = {
    {.name = "alloc_blocking", .alloc = true, .blocking = true},
    {.name = "alloc_non_blocking", .alloc = true, .blocking = false},
    {.name = "set_data_blocking", .alloc = false, .blocking = true},
    {.name = "set_data_non_blocking", .alloc = false, .blocking = false},
};

class RequestNotMade : public testing::TestWithParam<failure_case> {};

TEST_P(RequestNotMade, IsNotSentAndLeavesNothing) {
    const failure_case &c = GetParam();
    const long live_before = tafe_host_live_events();
    const long bad_before = tafe_host_bad_frees();
    {
        ScriptedModem modem;
        int32_t result = 0;
        std::atomic<bool> ran{false};
        // The command is sent from the caller task's handler, where the
        // failure is armed for that thread alone.
        PeerTask caller(kCallerTaskId, {}, [&](PeerTask &p, tafe_event_t *) {
            fail_next_alloc = c.alloc;
            fail_next_set_data = !c.alloc;
            result = c.blocking ? nwmngr_send_atcmd(p.task(), "AT+CGREG?", nullptr, 0)
                                : nwmngr_send_atcmd_non_block(p.task(), "AT+CGREG?", 5);
            fail_next_alloc = fail_next_set_data = false;
            ran = true;
            return false;
        });
        ASSERT_TRUE(caller.ok());

        alog_capture_start();
        ASSERT_GE(caller.send(caller.id(), 9001), 0);
        ASSERT_EQ(tafe_host_wait_idle(10000), 0);
        std::vector<alog_line> lines = alog_capture_take();

        ASSERT_TRUE(ran);
        EXPECT_EQ(result, -2);
        EXPECT_TRUE(modem.requests().empty());
        EXPECT_EQ(caller.pending(), 0u);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(alog_prio_letter(lines[0].prio), 'E');
        EXPECT_NE(lines[0].msg.find("[NWMNGR] NWMNGR cannot make the request for AT+CGREG?("),
                  std::string::npos)
            << lines[0].msg;
    }
    EXPECT_EQ(tafe_host_wait_idle(10000), 0);
    EXPECT_EQ(tafe_host_live_events(), live_before);
    EXPECT_EQ(tafe_host_bad_frees(), bad_before);
}

INSTANTIATE_TEST_SUITE_P(Failures, RequestNotMade, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<failure_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
