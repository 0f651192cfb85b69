// When the main task cannot make an answer: the loss is logged, the rest of
// the sequence still goes out, and no event is left behind.  This binary
// puts its own tafe_event_alloc in front of the real one; the main task's
// handler is wrapped so that a failure armed by the test happens on that
// task's thread, for the next event only.
#include <dlfcn.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nwmngr_ids.h"
#include "platform/tafe/tafe_host.h"
#include "tests/psreg/psreg_fixture.h"
#include "tests/support/event_leak_check.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_modem.h"

namespace {

// Armed by the test, taken by the wrapped handler when its next event comes.
std::atomic<int> armed_new_skips{0}; // new events made before the failures start
std::atomic<int> armed_new_fails{0}; // then this many new events cannot be had
std::atomic<int> armed_reply_fails{0};

thread_local int new_skips = 0;
thread_local int new_fails = 0;
thread_local int reply_fails = 0;

template <class Fn> Fn real(const char *name) {
    void *sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr)
        abort(); // the real function is not there: nothing can run
    return reinterpret_cast<Fn>(sym);
}

} // namespace

extern "C" tafe_event_t *tafe_event_alloc(tafe_event_t *request) {
    static auto next = real<tafe_event_t *(*)(tafe_event_t *)>("tafe_event_alloc");
    if (request == nullptr && new_skips > 0) {
        new_skips--;
    } else if (request == nullptr && new_fails > 0) {
        new_fails--;
        return nullptr;
    } else if (request != nullptr && reply_fails > 0) {
        reply_fails--;
        return nullptr;
    }
    return next(request);
}

namespace psreg_test {
namespace {

using nwmngr_test::EventLeakCheck;
using nwmngr_test::LogCapture;
using nwmngr_test::scripted_answer;
using nwmngr_test::ScriptedModem;

tafe_task_hdl_t g_main_hdl = nullptr;

int failing_main_hdl(tafe_task_t *task, tafe_event_t *event, void *user_data) {
    new_skips = armed_new_skips.exchange(0);
    new_fails = armed_new_fails.exchange(0);
    reply_fails = armed_reply_fails.exchange(0);
    const int ret = g_main_hdl(task, event, user_data);
    new_skips = new_fails = reply_fails = 0;
    return ret;
}

struct failure_case {
    const char *name;
    int new_skips, new_fails, reply_fails;
    int32_t ps_state, wifi_state, data_state; // before
    int32_t from_task;
    uint32_t event_id;
    std::vector<uint8_t> payload;
    int32_t ps_state_after;
    std::vector<notification> sent; // to the listener, in order
    size_t answers;                 // events back to the sender
    const char *logged;
    size_t times;
};

std::ostream &operator<<(std::ostream &os, const failure_case &c) {
    return os << c.name;
}

std::vector<uint8_t> wifi_payload(uint8_t connected) {
    std::vector<uint8_t> p(WIFI_STATE_IND_LEN, 0);
    p[0] = connected;
    return p;
}

const failure_case kFailureCases[] = {
    // The code's line is lost; the "+CGREG: 99" after it is still sent.
    {.name = "first_of_two_notifications_lost",
     .new_skips = 0,
     .new_fails = 1,
     .reply_fails = 0,
     .ps_state = 1,
     .wifi_state = 1,
     .data_state = 1,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("+CGREG: 0"),
     .ps_state_after = 0,
     .sent = {{.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}},
     .answers = 0,
     .logged = "get memory fail",
     .times = 1},
    {.name = "second_of_two_notifications_lost",
     .new_skips = 1,
     .new_fails = 1,
     .reply_fails = 0,
     .ps_state = 1,
     .wifi_state = 1,
     .data_state = 1,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("+CGREG: 0"),
     .ps_state_after = 0,
     .sent = {{.line = "+CGREG: 0", .stat = 0, .wifi_state = 1}},
     .answers = 0,
     .logged = "get memory fail",
     .times = 1},
    {.name = "both_notifications_lost",
     .new_skips = 0,
     .new_fails = 2,
     .reply_fails = 0,
     .ps_state = -1,
     .wifi_state = 1,
     .data_state = 0,
     .from_task = kCodeSourceTask,
     .event_id = EVENT_NWMNGR_URC,
     .payload = urc_payload("+CEREG: 1"),
     .ps_state_after = 1,
     .sent = {},
     .answers = 0,
     .logged = "get memory fail",
     .times = 2},
    {.name = "wifi_notification_lost",
     .new_skips = 0,
     .new_fails = 1,
     .reply_fails = 0,
     .ps_state = 2,
     .wifi_state = 0,
     .data_state = 1,
     .from_task = kRequesterTask,
     .event_id = EVENT_WIFI_STATE_IND,
     .payload = wifi_payload(1),
     .ps_state_after = 2,
     .sent = {},
     .answers = 0,
     .logged = "get memory fail",
     .times = 1},
    // Replies that cannot be made: the request is carried out, the requester
    // hears nothing.
    {.name = "reply_807_lost",
     .new_skips = 0,
     .new_fails = 0,
     .reply_fails = 1,
     .ps_state = 0,
     .wifi_state = 1,
     .data_state = 0,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_DATA_STATE,
     .payload = u32_payload(1),
     .ps_state_after = 0,
     .sent = {{.line = "+CGREG: 99", .stat = 0, .wifi_state = 1}},
     .answers = 0,
     .logged = "get memory fail",
     .times = 1},
    {.name = "reply_801_lost",
     .new_skips = 0,
     .new_fails = 0,
     .reply_fails = 1,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
     .payload = u32_payload(7),
     .ps_state_after = -1,
     .sent = {},
     .answers = 0,
     .logged = "get memory fail",
     .times = 1},
    {.name = "reply_802_lost",
     .new_skips = 0,
     .new_fails = 0,
     .reply_fails = 1,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .from_task = kRequesterTask,
     .event_id = EVENT_NWMNGR_GET_PS_REG_STATE,
     .payload = {},
     .ps_state_after = -1,
     .sent = {},
     .answers = 0,
     .logged = "get memory fail",
     .times = 1},
    // The three commands are made; then 611 cannot be.
    {.name = "answer_611_lost",
     .new_skips = 3,
     .new_fails = 1,
     .reply_fails = 0,
     .ps_state = -1,
     .wifi_state = 0,
     .data_state = 0,
     .from_task = TASK_ID_RU,
     .event_id = EVENT_RU_NM_CGREG_REQ,
     .payload = {0},
     .ps_state_after = -1,
     .sent = {},
     .answers = 0,
     .logged = "get memory fail",
     .times = 1},
};

class AnswerNotMade : public PsregTest, public testing::WithParamInterface<failure_case> {};

TEST_P(AnswerNotMade, IsLoggedAndTheRestGoesOn) {
    const failure_case &c = GetParam();
    EventLeakCheck leaks;
    set_device(wfc_operator::yes);
    ScriptedModem modem;
    modem.set_responder(
        [](const std::string &) { return scripted_answer::ok("\r\n+CGREG: 2,1\r\n\r\nOK\r\n"); });
    PeerTask listener(TASK_ID_PS_REG_LISTENER);
    PeerTask sender(c.from_task);
    ASSERT_TRUE(listener.ok() && sender.ok());
    RunningEntity entity;
    ASSERT_TRUE(entity.ok());

    void *user_data = nullptr;
    ASSERT_EQ(tafe_host_task_handler(TASK_ID_NWMNGR, &g_main_hdl, &user_data), 0);
    nwmngr_priv_t &p = entity.priv();
    ASSERT_EQ(p.task.set_hdl(&p.task, failing_main_hdl, user_data), 0);

    p.ps_state = c.ps_state;
    p.wifi_state = c.wifi_state;
    p.data_state = c.data_state;
    LogCapture log;
    armed_new_skips = c.new_skips;
    armed_new_fails = c.new_fails;
    armed_reply_fails = c.reply_fails;
    send_to_entity(sender, c.event_id, c.payload);

    EXPECT_EQ(take_notifications(listener), c.sent);
    EXPECT_EQ(take_all(sender).size(), c.answers);
    EXPECT_EQ(p.ps_state, c.ps_state_after);
    EXPECT_EQ(log.count(c.logged), c.times) << log.dump();
    EXPECT_TRUE(armed_new_skips == 0 && armed_new_fails == 0 && armed_reply_fails == 0)
        << "the handler never took the failure";
}

INSTANTIATE_TEST_SUITE_P(Failures, AnswerNotMade, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<failure_case> &info) {
                             return info.param.name;
                         });

} // namespace
} // namespace psreg_test
