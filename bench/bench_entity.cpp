// The entity's own paths, end to end on the framework stand-in:
//  - one registration code inside the main task's handler, with the
//    notifications it sends to the listener;
//  - a request 802 through the running entity against a modem that answers
//    at once;
//  - a whole 3GPP cell-information collection (808, three AT commands, 809).
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "atcmd/atcmd_wire.h"
#include "base/nwmngr.h"
#include "base/nwmngr_ids.h"
#include "bench/alloc_counter.h"
#include "fuzz/instant_modem.h"
#include "platform/cutils/property_host.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/nwmngr_task.h"
#include "psreg/op_profile.h"

namespace {

constexpr int32_t kRequesterTask = 990;
constexpr int kIdleTimeoutMs = 10000;

// A Wi-Fi-calling operator on a device with ePDG: the costliest rules apply.
void set_wfc_profile() {
    property_set("ro.ruv_epdg_support", "1");
    property_set("persist.radio.ruv_dsbp_support", "1");
    property_set("persist.radio.sim.sbp", "8");
    nwmngr_op_profile_reset();
}

InstantAnswer modem_answer(const atcmd_req_t &req, size_t) {
    InstantAnswer a;
    const std::string cmd = req.cmd;
    if (cmd == "AT+CGREG?")
        a.text = "\r\n+CGREG: 2,1,\"1A2B\",\"01C3\",7\r\n";
    else if (cmd == "AT+EOPS=3,2;+EOPS?")
        a.text = "\r\n+EOPS: 0,2,\"46692\",7\r\n";
    else if (cmd == "AT+CGREG=3;+CGREG?")
        a.text = "\r\n+CGREG: 3,1,\"1A2B\",\"01C3E4F5\",7,\"01\",0,0\r\n";
    else if (cmd == "AT+ECSRA=3")
        a.text = "\r\n+ECSRA: 2\r\n";
    return a;
}

// A requester task whose handler hands each reply to the benchmark thread.
class Requester {
  public:
    Requester() {
        ok_ = tafe_task_init(&task_, 0, kRequesterTask) == 0 && task_.set_hdl != nullptr &&
              task_.set_hdl(&task_, &Requester::handle, this) == 0;
    }
    ~Requester() {
        if (task_.impl != nullptr)
            tafe_task_exit(&task_);
    }
    bool ok() const { return ok_; }

    bool send(int32_t dest, uint32_t id, const void *data, size_t len) {
        tafe_event_t *event = tafe_event_alloc(nullptr);
        event_set_id(event, id);
        if (len > 0)
            event_set_data(event, data, len);
        if (tafe_task_send_event(&task_, event, dest) < 0) {
            tafe_event_free(event);
            return false;
        }
        return true;
    }
    // Waits for the next reply and copies its first bytes out.
    size_t wait_reply(void *out, size_t max) {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return ready_; });
        ready_ = false;
        const size_t n = std::min(max, len_);
        memcpy(out, last_, n);
        return len_;
    }

  private:
    static int handle(tafe_task_t *, tafe_event_t *event, void *self) {
        auto *r = static_cast<Requester *>(self);
        size_t len = 0;
        const void *data = event_get_data(event, &len);
        {
            std::lock_guard<std::mutex> lock(r->mu_);
            r->len_ = len;
            if (data != nullptr)
                memcpy(r->last_, data, std::min(len, sizeof(r->last_)));
            r->ready_ = true;
        }
        tafe_event_free(event);
        r->cv_.notify_one();
        return 0;
    }

    tafe_task_t task_{};
    bool ok_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    bool ready_ = false;
    size_t len_ = 0;
    uint8_t last_[sizeof(nw_rat_cell_info_t)] = {};
};

std::vector<uint8_t> urc_event_payload(const char *text) {
    const size_t n = strlen(text);
    std::vector<uint8_t> p(ATCMD_URC_HEADER_LEN + n + 1, 0);
    const uint32_t header[3] = {static_cast<uint32_t>(n), 1, 0};
    memcpy(p.data(), header, sizeof(header));
    memcpy(p.data() + ATCMD_URC_HEADER_LEN, text, n);
    return p;
}

// Registration lost and regained in turn with Wi-Fi and data on: each code
// sends the line and a synthesised one to the listener (two events 803).
void BM_registration_code_in_handler(benchmark::State &state) {
    set_wfc_profile();
    SinkTask listener(TASK_ID_PS_REG_LISTENER);
    nwmngr_priv_t priv{};
    if (!listener.ok() || tafe_task_init(&priv.task, ENTITY_ID_NWMNGR, TASK_ID_NWMNGR) != 0) {
        state.SkipWithError("framework refused the tasks");
        return;
    }
    priv.ps_reg_mode = 2;
    priv.wifi_state = 1;
    priv.data_state = 1;
    priv.ps_state = 0;
    const std::vector<uint8_t> codes[2] = {urc_event_payload("+CGREG: 1,\"1A2B\",\"01C3E4F5\",7"),
                                           urc_event_payload("+CGREG: 0")};
    long n = 0;
    AllocationsPerOp allocs;
    for (auto _ : state) {
        const std::vector<uint8_t> &code = codes[n++ & 1];
        tafe_event_t *event = tafe_event_alloc(nullptr);
        event_set_id(event, EVENT_NWMNGR_URC);
        event_set_data(event, code.data(), code.size());
        nwmngr_task_hdl(&priv.task, event, &priv);
        if ((n & 1023) == 0) {
            state.PauseTiming();
            tafe_host_wait_idle(kIdleTimeoutMs); // keep the listener's queue short
            state.ResumeTiming();
        }
    }
    allocs.report(state);
    tafe_host_wait_idle(kIdleTimeoutMs);
    tafe_task_exit(&priv.task);
}
BENCHMARK(BM_registration_code_in_handler);

// The running entity, a requester, and a modem that answers at once.
struct RunningEntity {
    InstantModem modem{modem_answer, false};
    SinkTask listener{TASK_ID_PS_REG_LISTENER};
    Requester requester;
    nwmngr_entity_t entity{};
    bool ok = false;

    RunningEntity() {
        set_wfc_profile();
        ok = modem.ok() && listener.ok() && requester.ok() &&
             nwmngr_entity_init(&entity, nullptr) == &entity;
    }
    ~RunningEntity() {
        if (entity.priv != nullptr)
            nwmngr_entity_exit(&entity);
    }
};

void BM_request_802_instant_modem(benchmark::State &state) {
    RunningEntity e;
    if (!e.ok) {
        state.SkipWithError("entity or peers did not start");
        return;
    }
    uint8_t reply[188];
    AllocationsPerOp allocs;
    for (auto _ : state) {
        if (!e.requester.send(TASK_ID_NWMNGR, EVENT_NWMNGR_GET_PS_REG_STATE, nullptr, 0)) {
            state.SkipWithError("802 refused");
            break;
        }
        if (e.requester.wait_reply(reply, sizeof(reply)) != sizeof(reply)) {
            state.SkipWithError("reply to 802 is not 188 bytes");
            break;
        }
    }
    allocs.report(state);
}
BENCHMARK(BM_request_802_instant_modem)->UseRealTime();

void BM_cell_info_3gpp_collection(benchmark::State &state) {
    RunningEntity e;
    if (!e.ok) {
        state.SkipWithError("entity or peers did not start");
        return;
    }
    // The last command's answer is on its way once the modem has sent it; a
    // fetch sent after that is queued behind it.
    std::mutex mu;
    std::condition_variable cv;
    long finished = 0;
    e.modem.set_after_answer([&](const atcmd_req_t &req) {
        if (strcmp(req.cmd, "AT+ECSRA=3") != 0)
            return;
        std::lock_guard<std::mutex> lock(mu);
        finished++;
        cv.notify_one();
    });
    int32_t serial = 0;
    nw_rat_cell_info_t record{};
    AllocationsPerOp allocs;
    for (auto _ : state) {
        const int32_t trigger[2] = {1, ++serial};
        e.requester.send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_TRIGGER_GET_CELL_INFO, trigger,
                         sizeof(trigger));
        {
            std::unique_lock<std::mutex> lock(mu);
            cv.wait(lock, [&] { return finished == serial; });
        }
        e.requester.send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_GET_CELL_INFO, nullptr, 0);
        e.requester.wait_reply(&record, sizeof(record));
        if (record.status != 0 || record.serrial_no != serial) {
            state.SkipWithError("the collection did not finish");
            break;
        }
    }
    allocs.report(state);
    e.modem.set_after_answer(nullptr);
}
BENCHMARK(BM_cell_info_3gpp_collection)->UseRealTime();

} // namespace
