// The registration-code handler on any code text, under every device
// profile and starting state: dispatch by prefix, the private copy, the
// split, the decision table and the records it sends to the listener.
// Called directly, as the main task's case for event 104 calls it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "base/nwmngr_ids.h"
#include "entity/nwmngr.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/record_checks.h"
#include "fuzz/sink_task.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/urc.h"

namespace {

constexpr int kIdleTimeoutMs = 20000;

// Aborting makes the fuzzing engine stop and keep the input. The listener's inspector calls this
// too, from its own thread.
[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_urc: %s\n", what);
    abort();
}

// One instance serves every input. priv.task is initialised but gets no handler here, because the
// target calls the code handler directly and passes it this task.
struct Harness {
    nwmngr_priv_t priv{};
    std::unique_ptr<SinkTask> listener;

    Harness() {
        if (tafe_task_init(&priv.task, ENTITY_ID_NWMNGR, TASK_ID_NWMNGR) != 0)
            fail("the framework refused the main task");
        start_listener();
    }
    // Also called between inputs, to bring the listener back after one that ran without it.
    void start_listener() {
        listener = std::make_unique<SinkTask>(
            TASK_ID_PS_REG_LISTENER, [](uint32_t id, const uint8_t *d, size_t n) {
                if (const char *fault = nwmngr_record_fault(id, d, n))
                    fail(fault);
            });
        if (!listener->ok())
            fail("the framework refused the listener");
    }
};

Harness *g_harness;

// About half the picks come from -1 to 5; the rest are any 32-bit value, so states outside that
// list are tried too.
int32_t pick_state(FuzzedDataProvider &in) {
    constexpr int32_t kStates[] = {-1, 0, 1, 2, 3, 4, 5};
    return in.ConsumeBool() ? in.PickValueInArray(kStates) : in.ConsumeIntegral<int32_t>();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nwmngr_fuzz_env_init();
    g_harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Harness &h = *g_harness;
    const NwmngrFuzzEventCounts events_before = nwmngr_fuzz_event_counts();

    nwmngr_fuzz_set_profile(in.ConsumeIntegral<uint8_t>());
    // Now and then without a listener: every refused notification is freed.
    const bool listener = in.ConsumeIntegralInRange<uint8_t>(0, 7) != 0;
    // The listener outlives an input, so it is dropped or started only when this input's choice
    // differs from what the last one left.
    if (!listener && h.listener)
        h.listener.reset();
    else if (listener && !h.listener)
        h.start_listener();

    // priv is shared by all inputs, so each state word is set again; otherwise a failure could
    // depend on earlier inputs and not reproduce alone.
    h.priv.ps_reg_mode = 2;
    h.priv.wifi_state = in.ConsumeBool() ? 1 : 0;
    h.priv.data_state = in.ConsumeBool() ? 1 : 0;
    h.priv.ps_state = pick_state(in);

    // ps_state carries over from one code to the next within an input. Once the bytes run out, the
    // remaining picks give zeros and an empty text.
    while (in.remaining_bytes() > 0) {
        const uint32_t word1 = in.ConsumeIntegral<uint32_t>();
        const uint32_t word2 = in.ConsumeIntegral<uint32_t>();
        const std::string text = in.ConsumeRandomLengthString(400);
        const int32_t before = h.priv.ps_state;
        const int32_t ret =
            nw_handle_default_urc(&h.priv.task, &h.priv, text.c_str(), word1, word2, nullptr);
        if (ret != 0 && ret != -1)
            fail("the handler returned something other than 0 or -1");
        if (ret == -1 && h.priv.ps_state != before)
            fail("a refused code changed ps_state");
        if (h.priv.wifi_state > 1 || h.priv.data_state > 1 || h.priv.ps_reg_mode != 2)
            fail("a code changed a state word it must not touch");
    }

    // Notifications still queued count as live events, so the counts are compared only after the
    // listener has drained them.
    if (tafe_host_wait_idle(kIdleTimeoutMs) != 0)
        fail("the listener did not come to rest");
    if (const char *fault = nwmngr_fuzz_event_fault(events_before))
        fail(fault);
    return 0;
}
