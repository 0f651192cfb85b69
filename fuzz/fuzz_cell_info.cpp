// The cell-information task on any order of events: triggers of any access
// type, serial number and payload length; AT answers of any text, result and
// length to the commands it sent, duplicated, stale, forged or without
// private data; AP MAC answers of any bytes; fetches and unknown events.
// The task runs on its framework thread; the harness plays the modem (it
// records each command's private data and answers when the input says so),
// EPDGA and the requester.  After every event the record must be sound;
// after the input every command is answered and no event may be alive.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "atcmd/atcmd_codec.h"
#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "cellinfo/cell_info_task.h"
#include "entity/nwmngr.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/record_checks.h"
#include "fuzz/sink_task.h"
#include "platform/tafe/tafe_host.h"
#include "tests/fake_modem/instant_policy.h"

namespace {

using nwmngr_test::fake_request;
using nwmngr_test::InstantModem;

constexpr int32_t kRequesterTask = 951;
constexpr int kIdleTimeoutMs = 20000;
constexpr size_t kMaxEventsPerInput = 32;

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_cell_info: %s\n", what);
    abort();
}

void inspect(uint32_t id, const uint8_t *data, size_t len) {
    if (const char *fault = nwmngr_record_fault(id, data, len))
        fail(fault);
}

struct Harness {
    tafe_task_t cell_task{};
    std::unique_ptr<InstantModem> modem;
    std::unique_ptr<SinkTask> epdga;
    std::unique_ptr<SinkTask> requester;
    std::vector<uint64_t> outstanding; // private data of commands not yet answered
    std::vector<uint64_t> answered;    // private data seen before, for stale answers

    Harness() {
        // The modem only records: the input decides when and how it answers.
        modem = std::make_unique<InstantModem>([](const fake_request &req) {
            if (const char *fault = nwmngr_record_fault(
                    EVENT_MDMNGR_ATCMD_REQ, reinterpret_cast<const uint8_t *>(&req.raw), req.len))
                fail(fault);
            return nwmngr_test::fake_answer::ok().dropped();
        });
        epdga = std::make_unique<SinkTask>(TASK_ID_EPDGA, inspect);
        requester = std::make_unique<SinkTask>(kRequesterTask, inspect);
        if (tafe_task_init(&cell_task, ENTITY_ID_NWMNGR, TASK_ID_NWMNGR_CELL_INFO) != 0 ||
            !modem->running() || !epdga->ok() || !requester->ok())
            fail("the framework refused a task");
        cell_task.set_hdl(&cell_task, nwmngr_cell_info_task_hdl, nullptr);
    }

    void collect_commands() {
        for (const fake_request &req : modem->take_requests()) {
            if (req.priv_data == 0)
                fail("a non-blocking command without private data");
            outstanding.push_back(req.priv_data);
        }
    }
};

Harness *g_harness;

void send_to_cell_task(uint32_t id, const void *payload, size_t len) {
    tafe_event_t *event = tafe_event_alloc(nullptr);
    if (event == nullptr)
        fail("no event");
    event_set_id(event, id);
    if (len > 0)
        event_set_data(event, payload, len);
    if (tafe_task_send_event(g_harness->requester->task(), event, TASK_ID_NWMNGR_CELL_INFO) < 0)
        fail("the cell-information task refused an event");
}

// An answer of len bytes: shorter cuts the record, longer pads it with zeros.
void send_answer(uint64_t priv_data, int32_t result, const std::string &text, size_t len) {
    std::vector<uint8_t> payload(std::max(len, sizeof(atcmd_rsp_t)), 0);
    const atcmd_rsp_t rsp = nwmngr_encode_answer(priv_data, result, text);
    memcpy(payload.data(), &rsp, sizeof(rsp));
    send_to_cell_task(EVENT_MDMNGR_ATCMD_RSP, payload.data(), len);
}

// Whether an answer of len bytes still names priv_data's command (the
// missing bytes of a cut one read as zero).
bool carries(uint64_t priv_data, size_t len) {
    const atcmd_rsp_t rsp = nwmngr_encode_answer(priv_data, 0, {});
    return len > 0 &&
           nwmngr_answer_from_payload(&rsp, std::min(len, sizeof(rsp))).priv_data == priv_data;
}

size_t answer_length(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return in.ConsumeIntegralInRange<size_t>(0, sizeof(atcmd_rsp_t) + 8);
    case 1:
        return sizeof(atcmd_rsp_t) - 1;
    default:
        return sizeof(atcmd_rsp_t);
    }
}

void one_event(FuzzedDataProvider &in, Harness &h) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
    case 1: { // trigger
        int32_t words[2] = {in.PickValueInArray<int32_t>({0, 1, 1, 2, 3, 3, 4, -1}),
                            in.ConsumeIntegral<int32_t>()};
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            words[0] = in.ConsumeIntegral<int32_t>();
        const size_t len = in.ConsumeIntegralInRange<int>(0, 3) == 0
                               ? in.ConsumeIntegralInRange<size_t>(0, 12)
                               : 8;
        std::vector<uint8_t> payload(std::max<size_t>(len, sizeof(words)), 0);
        memcpy(payload.data(), words, sizeof(words));
        send_to_cell_task(EVENT_NWMNGR_TRIGGER_GET_CELL_INFO, payload.data(), len);
        break;
    }
    case 2:
    case 3: { // the modem answers one of the outstanding commands, maybe twice
        if (h.outstanding.empty())
            break;
        const size_t i = in.ConsumeIntegralInRange<size_t>(0, h.outstanding.size() - 1);
        const uint64_t priv = h.outstanding[i];
        const bool duplicate = in.ConsumeIntegralInRange<int>(0, 7) == 0;
        const int32_t result =
            in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<int32_t>() : 0;
        const size_t len = answer_length(in);
        const std::string text = in.ConsumeRandomLengthString(300);
        // An answer cut inside its private data names another command (or
        // none); the one it was meant for stays outstanding.
        if (carries(priv, len)) {
            h.outstanding.erase(h.outstanding.begin() + static_cast<long>(i));
            h.answered.push_back(priv);
        }
        send_answer(priv, result, text, len);
        if (duplicate)
            send_answer(priv, result, text, len);
        break;
    }
    case 4: { // a stale, forged or anonymous answer
        uint64_t priv = 0;
        const int kind = in.ConsumeIntegralInRange<int>(0, 2);
        if (kind == 0 && !h.answered.empty())
            priv = h.answered[in.ConsumeIntegralInRange<size_t>(0, h.answered.size() - 1)];
        else if (kind == 1)
            priv = in.ConsumeIntegral<uint64_t>();
        const std::string text = in.ConsumeRandomLengthString(300);
        send_answer(priv, 0, text, answer_length(in));
        break;
    }
    case 5: { // EPDGA's answer: any bytes, with or without a zero
        if (in.ConsumeBool())
            g_opid = in.PickValueInArray<int32_t>({-1, 8, 112});
        const std::vector<uint8_t> payload =
            in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 100));
        send_to_cell_task(EVENT_EPDGA_QUERY_AP_MAC_RSP, payload.data(), payload.size());
        break;
    }
    case 6: { // fetch the record
        const std::vector<uint8_t> payload =
            in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 8));
        send_to_cell_task(EVENT_NWMNGR_GET_CELL_INFO, payload.data(), payload.size());
        break;
    }
    default: { // anything else
        const uint32_t id = in.ConsumeIntegral<uint32_t>();
        const std::vector<uint8_t> payload =
            in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
        send_to_cell_task(id, payload.data(), payload.size());
        break;
    }
    }
}

void settle(Harness &h) {
    if (tafe_host_wait_idle(kIdleTimeoutMs) != 0)
        fail("the tasks did not come to rest");
    h.collect_commands();
    if (const char *fault = nwmngr_record_fault(
            EVENT_NWMNGR_GET_CELL_INFO_RSP, reinterpret_cast<const uint8_t *>(&g_nw_rat_cell_info),
            sizeof(g_nw_rat_cell_info)))
        fail(fault);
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
    g_opid = -1;

    for (size_t n = 0; n < kMaxEventsPerInput && in.remaining_bytes() > 0; n++) {
        one_event(in, h);
        settle(h);
    }

    // The modem answers whatever is still out (with ERROR); then every
    // trigger must have been freed exactly once.
    while (!h.outstanding.empty()) {
        const uint64_t priv = h.outstanding.back();
        h.outstanding.pop_back();
        send_answer(priv, 1, "", sizeof(atcmd_rsp_t));
        settle(h);
    }
    h.answered.clear();
    if (const char *fault = nwmngr_fuzz_event_fault(events_before))
        fail(fault);
    return 0;
}
