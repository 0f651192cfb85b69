// The fake modem manager (task 105) of the tests, the soak run, the fuzzers
// and the benchmarks: a real framework task that reads each AT command
// request (event 101) with the records' codec (atcmd/atcmd_codec.h) and
// hands it to its policy, which answers it (event 102) at once, later or
// never.  The policies:
//   scripted_policy.h  the answers a test scripts, in order, or a responder's
//   soak_policy.h      seeded chance: errors, cut and padded records,
//                      duplicates, another command's private data, answers
//                      held back and released out of order, drops
//   instant_policy.h   at once, as a harness's function decides
// The host's modem manager (platform/mdmngr) stays apart: it runs each
// command on a modem, the simulated one or a tty; this fake has none.
//
//   PolicyModem<ScriptedPolicy> modem;   // task 105 runs
//   modem.push(fake_answer::ok("\r\n+CGREG: 2,1\r\n\r\nOK\r\n"));
//   ... the code under test sends "AT+CGREG?" ...
//   modem.wait_requests(1);
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "atcmd/atcmd_wire.h"
#include "base/event_ptr.h"
#include "base/tafe.h"

namespace nwmngr_test {

// The most copies of one answer the modem sends.
inline constexpr int FAKE_ANSWER_MAX_COPIES = 4;

// One answer to a request, as a policy makes it.
struct fake_answer {
    enum class answer_form {
        event, // a new event to the request's sender
        reply  // tafe_event_alloc(request) and tafe_task_send_ext_event
    };

    int32_t result = 0; // 0: OK; anything else: ERROR
    std::string text;   // into data; cut at 4100 bytes, so 4100 or more leave no zero
    // Bytes of payload sent: shorter cuts the record, longer pads with zeros.
    size_t payload_len = sizeof(atcmd_rsp_t);
    int copies = 1; // 0 drops the answer, 2 answers twice; at most FAKE_ANSWER_MAX_COPIES
    answer_form form = answer_form::event;
    std::optional<uint64_t> priv_data; // default: the request's, unchanged

    static fake_answer ok(std::string text = "\r\nOK\r\n");
    static fake_answer error(std::string text = "\r\nERROR\r\n");
    // Setters for one-line scripts: fake_answer::ok(t).as_reply().twice()
    fake_answer &with_result(int32_t r) {
        result = r;
        return *this;
    }
    fake_answer &with_payload_len(size_t n) {
        payload_len = n;
        return *this;
    }
    fake_answer &with_priv_data(uint64_t p) {
        priv_data = p;
        return *this;
    }
    fake_answer &as_reply() {
        form = answer_form::reply;
        return *this;
    }
    fake_answer &twice() {
        copies = 2;
        return *this;
    }
    fake_answer &dropped() {
        copies = 0;
        return *this;
    }
};

// One request as task 105 received it.
struct fake_request {
    std::string cmd; // up to its zero inside the 516-byte field; empty without one
    uint64_t priv_data = 0;
    int32_t req_type = 0;
    int32_t sender = -1; // the sending task's identifier
    size_t len = 0;      // the payload's length; 544 for a proper request
    // The record as the codec reads it: whole at 544 bytes, else only its
    // priv_data, when the payload holds it whole.
    atcmd_req_t raw{};
};

class FakeModem;

// A request that its policy holds until it answers it: the event is freed
// then, or with the holder, unanswered.
class pending_request {
  public:
    const fake_request &request() const { return request_; }
    // Sends a's copies, each made while the request lives, and frees the
    // request.  Once only; on the modem's thread.
    void answer(const fake_answer &a);

  private:
    friend class FakeModem;
    pending_request(FakeModem &modem, event_ptr event, fake_request request)
        : modem_(&modem), event_(std::move(event)), request_(std::move(request)) {}

    FakeModem *modem_;
    event_ptr event_;
    fake_request request_;
};

// What becomes of each request, decided on the modem's thread.
class FakeModemPolicy {
  public:
    virtual ~FakeModemPolicy() = default;
    // A request kept here is answered later on the same thread; one let go
    // is never answered.
    virtual void on_request(pending_request request) = 0;
    // Any other event, before the modem frees it.
    virtual void on_event(uint32_t /*event_id*/) {}
};

// Task 105 under a policy that outlives it.
class FakeModem {
  public:
    explicit FakeModem(FakeModemPolicy &policy);
    ~FakeModem(); // stops the task; events still queued are freed by the framework
    FakeModem(const FakeModem &) = delete;
    FakeModem &operator=(const FakeModem &) = delete;

    // Whether task 105 runs: the framework took it and its handler, and it
    // has not been stopped.
    bool running() const { return running_; }
    // Stops task 105 now (a later send to it is refused); false when the
    // framework did not stop it.  Idempotent.
    bool stop();

  private:
    friend class pending_request;
    static int handle(tafe_task_t *task, tafe_event_t *event, void *self);
    void send_answers(event_ptr request, const fake_request &req, const fake_answer &a);

    FakeModemPolicy &policy_;
    tafe_task_t task_{};
    bool running_ = false;
};

// A policy and the modem it drives as one object: the policy is made
// first, and the modem stops before the policy goes.
template <class Policy> class PolicyModem : public Policy, public FakeModem {
  public:
    template <class... Args>
    explicit PolicyModem(Args &&...args)
        : Policy(std::forward<Args>(args)...), FakeModem(static_cast<Policy &>(*this)) {}
};

// The requests a policy has seen, for the test's thread to read.
class request_log {
  public:
    void add(const fake_request &req);
    // Waits until n requests are in; false after timeout_ms.
    bool wait(size_t n, int timeout_ms);
    std::vector<fake_request> all() const;
    // All so far, oldest first, and forgets them.
    std::vector<fake_request> take();

  private:
    mutable std::mutex mu_;
    std::condition_variable added_;
    std::vector<fake_request> requests_;
};

} // namespace nwmngr_test
