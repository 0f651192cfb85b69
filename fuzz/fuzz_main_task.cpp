// The main task's handler on any sequence of events with any payload, and a
// modem whose every answer (result, text, length, duplicates) comes from the
// input.  The handler runs on its own framework thread as on the device; the
// harness sends each event from a requester task and waits until every task
// is idle.  After each input no event may be alive, none freed twice, the
// state words must hold legal values, and every record the entity sent must
// be sound (fuzz/record_checks.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "atcmd/atcmd_codec.h"
#include "base/nwmngr_ids.h"
#include "entity/nwmngr.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/record_checks.h"
#include "fuzz/sink_task.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/nwmngr_task.h"
#include "tests/fake_modem/instant_policy.h"

namespace {

using nwmngr_test::fake_answer;
using nwmngr_test::fake_request;
using nwmngr_test::InstantModem;

constexpr int32_t kRequesterTask = 950;
constexpr int kIdleTimeoutMs = 20000;
constexpr size_t kMaxEventsPerInput = 24;

// The events the main task takes, and a few it must refuse.
constexpr uint32_t kEventIds[] = {
    EVENT_NWMNGR_URC,
    EVENT_WIFI_STATE_IND,
    EVENT_RU_NM_CGREG_REQ,
    EVENT_NWMNGR_SET_PS_REG_STATE_MODE,
    EVENT_NWMNGR_GET_PS_REG_STATE,
    EVENT_NWMNGR_SET_DATA_STATE,
    EVENT_MDMNGR_ATCMD_RSP,
    EVENT_NWMNGR_TRIGGER_GET_CELL_INFO,
    0,
};

size_t right_length(uint32_t id) {
    switch (id) {
    case EVENT_WIFI_STATE_IND:
        return WIFI_STATE_IND_LEN;
    case EVENT_RU_NM_CGREG_REQ:
        return RU_NM_CGREG_REQ_LEN;
    case EVENT_NWMNGR_SET_PS_REG_STATE_MODE:
        return SET_PS_REG_STATE_MODE_LEN;
    case EVENT_NWMNGR_SET_DATA_STATE:
        return SET_DATA_STATE_LEN;
    default:
        return 0;
    }
}

[[noreturn]] void fail(const char *what, uint32_t id) {
    fprintf(stderr, "fuzz_main_task: %s (event %u)\n", what, id);
    abort();
}

// Checks every record that leaves the entity, on the receiving thread.
void inspect(uint32_t id, const uint8_t *data, size_t len) {
    if (const char *fault = nwmngr_record_fault(id, data, len))
        fail(fault, id);
}

struct Harness {
    nwmngr_priv_t priv{};
    std::unique_ptr<InstantModem> modem;
    std::unique_ptr<SinkTask> listener;
    std::unique_ptr<SinkTask> ru;
    std::unique_ptr<SinkTask> requester;

    std::mutex answers_mutex;
    std::deque<fake_answer> answers;

    Harness() {
        modem = std::make_unique<InstantModem>([this](const fake_request &req) {
            if (const char *fault = nwmngr_record_fault(
                    EVENT_MDMNGR_ATCMD_REQ, reinterpret_cast<const uint8_t *>(&req.raw), req.len))
                fail(fault, EVENT_MDMNGR_ATCMD_REQ);
            if (req.priv_data != 0)
                fail("a blocking command carries priv_data", EVENT_MDMNGR_ATCMD_REQ);
            return next_answer();
        });
        listener = std::make_unique<SinkTask>(TASK_ID_PS_REG_LISTENER, inspect);
        ru = std::make_unique<SinkTask>(TASK_ID_RU, inspect);
        requester = std::make_unique<SinkTask>(kRequesterTask, inspect);
        if (tafe_task_init(&priv.task, ENTITY_ID_NWMNGR, TASK_ID_NWMNGR) != 0 ||
            !modem->running() || !listener->ok() || !ru->ok() || !requester->ok())
            fail("the framework refused a task", 0);
        priv.task.set_hdl(&priv.task, nwmngr_task_hdl, &priv);
    }

    // Every blocking command must get an answer, or the main task would wait
    // for ever (the channel sets no time limit); past the input's script the
    // modem answers OK with a plain registration line.
    fake_answer next_answer() {
        std::lock_guard<std::mutex> lock(answers_mutex);
        if (answers.empty())
            return fake_answer::ok("\r\n+CGREG: 2,1\r\n").as_reply();
        fake_answer a = answers.front();
        answers.pop_front();
        return a;
    }
};

Harness *g_harness;

fake_answer consume_answer(FuzzedDataProvider &in) {
    fake_answer a;
    a.as_reply();
    const uint8_t shape = in.ConsumeIntegral<uint8_t>();
    a.result = (shape & 0x3) == 0x3 ? in.ConsumeIntegral<int32_t>() : 0;
    switch ((shape >> 2) & 0x7) {
    case 0:
        a.payload_len = sizeof(atcmd_rsp_t) - 1;
        break;
    case 1:
        a.payload_len = sizeof(atcmd_rsp_t) + 1;
        break;
    case 2:
        a.payload_len = in.ConsumeIntegralInRange<size_t>(0, sizeof(atcmd_rsp_t) + 16);
        break;
    default:
        break; // the right length, most of the time
    }
    a.copies = (shape & 0x20) != 0 ? 2 : 1;
    a.text = in.ConsumeRandomLengthString(300);
    return a;
}

void send_event(uint32_t id, const std::vector<uint8_t> &payload) {
    tafe_event_t *event = tafe_event_alloc(nullptr);
    if (event == nullptr)
        fail("no event", id);
    event_set_id(event, id);
    if (!payload.empty())
        event_set_data(event, payload.data(), payload.size());
    if (tafe_task_send_event(g_harness->requester->task(), event, TASK_ID_NWMNGR) < 0)
        fail("the main task refused an event", id);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nwmngr_fuzz_env_init();
    g_harness = new Harness(); // lives as long as the process: tasks keep running
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Harness &h = *g_harness;
    const NwmngrFuzzEventCounts events_before = nwmngr_fuzz_event_counts();

    nwmngr_fuzz_set_profile(in.ConsumeIntegral<uint8_t>());
    h.priv.ps_reg_mode = 2;
    h.priv.wifi_state = 0;
    h.priv.ps_state = -1;
    h.priv.data_state = 0;
    {
        std::lock_guard<std::mutex> lock(h.answers_mutex);
        h.answers.clear();
        const size_t n_answers = in.ConsumeIntegralInRange<size_t>(0, 8);
        for (size_t i = 0; i < n_answers; i++)
            h.answers.push_back(consume_answer(in));
    }

    for (size_t n = 0; n < kMaxEventsPerInput && in.remaining_bytes() > 0; n++) {
        const uint32_t id =
            in.ConsumeBool() ? in.PickValueInArray(kEventIds) : in.ConsumeIntegral<uint32_t>();
        size_t len = right_length(id);
        if (id == EVENT_NWMNGR_URC || in.ConsumeBool())
            len = in.ConsumeIntegralInRange<size_t>(0, 600);
        std::vector<uint8_t> payload = in.ConsumeBytes<uint8_t>(len);
        // The modem manager's form, where there is a text: with its zero.
        if (id == EVENT_NWMNGR_URC && nwmngr_urc_from_payload(payload.data(), payload.size()) &&
            in.ConsumeBool())
            payload.push_back(0);
        send_event(id, payload);
        if (tafe_host_wait_idle(kIdleTimeoutMs) != 0)
            fail("the tasks did not come to rest", id);

        const nwmngr_priv_t &p = h.priv;
        if (p.ps_reg_mode < 1 || p.ps_reg_mode > 3 || (p.wifi_state != 0 && p.wifi_state != 1) ||
            (p.data_state != 0 && p.data_state != 1))
            fail("a state word left its range", id);
    }

    if (const char *fault = nwmngr_fuzz_event_fault(events_before))
        fail(fault, 0);
    return 0;
}
