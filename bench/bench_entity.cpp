// The running entity, end to end on the stand-ins:
//   request_802_instant_modem   a request 802 against a modem that answers
//                               at once, and its reply
//   cell_info_3gpp_collection   a whole 3GPP cell-information collection
//                               (808, three AT commands, 809 and its reply)
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "bench/code_scenario.h"
#include "bench/probe.h"
#include "entity/nwmngr.h"
#include "fuzz/sink_task.h"
#include "platform/tafe/tafe_host.h"
#include "psreg/ps_reg_wire.h"
#include "tests/fake_modem/instant_policy.h"

namespace {

using nwmngr_test::fake_answer;
using nwmngr_test::fake_request;
using nwmngr_test::InstantModem;

// Differs from every task identifier in nwmngr_ids.h, so replies addressed to the requester cannot
// land on one of the entity's own tasks.
constexpr int32_t kRequesterTask = 990;

fake_answer modem_answer(const fake_request &req) {
    fake_answer a = fake_answer::ok("").as_reply();
    const std::string &cmd = req.cmd;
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
        // The handler goes in last and only if set_hdl was filled, since the framework may leave
        // it null. The members it uses have their initial values before this body runs.
        ok_ = tafe_task_init(&task_, 0, kRequesterTask) == 0 && task_.set_hdl != nullptr &&
              task_.set_hdl(&task_, &Requester::handle, this) == 0;
    }
    ~Requester() {
        // A null impl means there is no task to end. The exit returns once the handler can no
        // longer run, so the mutex and buffer can then be destroyed.
        if (task_.impl != nullptr)
            tafe_task_exit(&task_);
    }
    bool ok() const { return ok_; }

    // Ownership passes to the framework unless the send returns a negative value; only then is the
    // event freed here.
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
        // The flag also covers a reply that came before the wait began. There is one reply slot,
        // so callers send a request and collect its reply before sending the next.
        cv_.wait(lock, [&] { return ready_; });
        ready_ = false;
        const size_t n = std::min(max, len_);
        memcpy(out, last_, n);
        // Returns the reply's full length, not the number of bytes copied: 200 bytes read into a
        // 188-byte buffer give 188 copied and 200 returned, so the caller notices the wrong size.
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
        // The data pointer dies with the event, so the free comes after the copy.
        tafe_event_free(event);
        // Notified outside the lock, so the woken thread does not run straight into a held mutex.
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

// The running entity, a requester, and a modem that answers at once.
struct RunningEntity {
    InstantModem modem{modem_answer, false};
    SinkTask listener{TASK_ID_PS_REG_LISTENER};
    Requester requester;
    nwmngr_entity_t entity{};
    bool ok = false;

    RunningEntity() {
        set_wfc_operator();
        ok = modem.running() && listener.ok() && requester.ok() &&
             nwmngr_entity_init(&entity, nullptr) == &entity;
    }
    ~RunningEntity() {
        if (entity.priv != nullptr)
            nwmngr_entity_exit(&entity);
    }
};

// One operation is a full round trip: the next request leaves only after the previous reply has
// arrived with the expected size.
class Request802 final : public Probe {
  public:
    std::string setup() override { return e_.ok ? "" : "entity or peers did not start"; }
    void run(long n) override {
        uint8_t reply[sizeof(ps_reg_state_t)];
        for (long i = 0; i < n; i++) {
            if (!e_.requester.send(TASK_ID_NWMNGR, EVENT_NWMNGR_GET_PS_REG_STATE, nullptr, 0))
                return fail("802 refused");
            if (e_.requester.wait_reply(reply, sizeof(reply)) != sizeof(reply))
                return fail("reply to 802 is not 188 bytes");
        }
    }

  private:
    RunningEntity e_;
};

class CellInfoCollection final : public Probe {
  public:
    ~CellInfoCollection() override { e_.modem.set_after_answer(nullptr); }
    std::string setup() override {
        if (!e_.ok)
            return "entity or peers did not start";
        // The last command's answer is on its way once the modem has sent
        // it; a fetch sent after that is queued behind it.
        e_.modem.set_after_answer([this](const fake_request &req) {
            if (req.cmd != "AT+ECSRA=3")
                return;
            std::lock_guard<std::mutex> lock(mu_);
            finished_++;
            cv_.notify_one();
        });
        return {};
    }
    void run(long n) override {
        nw_rat_cell_info_t record{};
        for (long i = 0; i < n; i++) {
            const int32_t trigger[2] = {1, ++serial_};
            e_.requester.send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_TRIGGER_GET_CELL_INFO, trigger,
                              sizeof(trigger));
            {
                std::unique_lock<std::mutex> lock(mu_);
                cv_.wait(lock, [&] { return finished_ == serial_; });
            }
            e_.requester.send(TASK_ID_NWMNGR_CELL_INFO, EVENT_NWMNGR_GET_CELL_INFO, nullptr, 0);
            e_.requester.wait_reply(&record, sizeof(record));
            if (record.status != 0 || record.serrial_no != serial_)
                return fail("the collection did not finish");
        }
    }

  private:
    RunningEntity e_;
    std::mutex mu_;
    std::condition_variable cv_;
    long finished_ = 0;
    int32_t serial_ = 0;
};

// Registration happens during static initialisation, but the lambdas put off construction, so no
// entity or task starts until a probe is made.
const bool registered =
    add_probe("request_802_instant_modem", [] { return std::make_unique<Request802>(); }) &&
    add_probe("cell_info_3gpp_collection", [] { return std::make_unique<CellInfoCollection>(); });

} // namespace
