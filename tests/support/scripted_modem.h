/*
 * A scripted modem manager for tests: a real framework task under
 * TASK_ID_MDMNGR (105) that records every AT command request (event 101)
 * and answers its sender with event 102 as the test scripts it.
 *
 *   nwmngr_test::ScriptedModem modem; // task 105 runs
 *   modem.push(scripted_answer::ok("\r\n+CGREG: 2,1\r\n\r\nOK\r\n"));
 *   ... the code under test sends "AT+CGREG?" ...
 *   modem.wait_requests(1);
 *   EXPECT_EQ(modem.requests()[0].cmd, "AT+CGREG?");
 *
 * Answers are taken from the queue in order; when it is empty the responder
 * (if set) gives the answer for the command, else scripted_answer::ok().
 * Default answers are ordinary events to the request's sender, which is how
 * the modem manager answers; as_reply() answers with
 * tafe_event_alloc(request) and tafe_task_send_ext_event instead.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "atcmd/atcmd_wire.h"
#include "base/tafe.h"

namespace nwmngr_test {

struct scripted_answer {
    enum class answer_form {
        event,
        reply
    };

    int32_t result = 0; /* 0: OK; anything else: ERROR */
    std::string text;   /* into data; cut at 4100 bytes, so 4100 or more leave no zero */
    /* Bytes of payload sent: shorter cuts the record, longer pads with zeros. */
    size_t payload_len = sizeof(atcmd_rsp_t);
    int copies = 1; /* 0 drops the answer, 2 answers twice */
    answer_form form = answer_form::event;
    std::optional<uint64_t> priv_data; /* default: the request's, unchanged */

    static scripted_answer ok(std::string text = "\r\nOK\r\n");
    static scripted_answer error(std::string text = "\r\nERROR\r\n");
    /* Setters for one-line scripts: scripted_answer::ok(t).as_reply().twice() */
    scripted_answer &with_result(int32_t r) {
        result = r;
        return *this;
    }
    scripted_answer &with_payload_len(size_t n) {
        payload_len = n;
        return *this;
    }
    scripted_answer &with_priv_data(uint64_t p) {
        priv_data = p;
        return *this;
    }
    scripted_answer &as_reply() {
        form = answer_form::reply;
        return *this;
    }
    scripted_answer &twice() {
        copies = 2;
        return *this;
    }
    scripted_answer &dropped() {
        copies = 0;
        return *this;
    }
};

/* One request as task 105 received it. */
struct scripted_request {
    std::string cmd; /* cmd up to its zero, within the 516-byte field */
    uint64_t priv_data = 0;
    int32_t req_type = 0;
    int32_t sender = -1; /* the sending task's identifier */
    size_t len = 0;      /* the payload's length; 544 for a proper request */
    atcmd_req_t raw{};   /* the record as received (zero beyond len) */
};

class ScriptedModem {
  public:
    using responder = std::function<scripted_answer(const std::string &cmd)>;

    /* Starts task 105; a failure to start fails the current test. */
    ScriptedModem();
    /* Stops the task; events still queued are freed by the framework. */
    ~ScriptedModem();
    ScriptedModem(const ScriptedModem &) = delete;
    ScriptedModem &operator=(const ScriptedModem &) = delete;

    bool running() const { return running_; }
    /* Stops task 105 now (a later send to it is refused); idempotent. */
    void stop();

    void push(scripted_answer answer);
    void set_responder(responder r);

    /* Waits until n requests have arrived; false after timeout_ms. */
    bool wait_requests(size_t n, int timeout_ms = 10000);
    std::vector<scripted_request> requests() const;
    /* Answers the framework refused (the sender had gone, say). */
    int refused_answers() const;
    /* Events other than 101 that reached task 105; each was freed. */
    int unexpected_events() const;

  private:
    static int handle(tafe_task_t *task, tafe_event_t *event, void *user_data);
    void on_request(tafe_event_t *request);
    scripted_answer next_answer(const std::string &cmd);
    void answer(tafe_event_t *request, const scripted_request &req, const scripted_answer &a);

    tafe_task_t task_{};
    bool running_ = false;

    mutable std::mutex mu_;
    std::condition_variable arrived_;
    std::deque<scripted_answer> queue_;
    responder responder_;
    std::vector<scripted_request> requests_;
    int refused_answers_ = 0;
    int unexpected_events_ = 0;
};

} // namespace nwmngr_test
