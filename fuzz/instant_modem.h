// A modem manager (task 105) that answers every AT command at once, on its
// own framework thread, with whatever the harness decides: the blocking
// commands of the main task never wait for a real modem.  Shared by the
// fuzzers and the benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "atcmd/atcmd_wire.h"
#include "base/tafe.h"

struct InstantAnswer {
    int32_t result = 0;                  // 0: OK
    std::string text;                    // response text, cut to the record's field
    size_t length = sizeof(atcmd_rsp_t); // payload length actually sent
    int copies = 1;                      // 0: no answer; 2: a duplicate follows
};

class InstantModem {
  public:
    using Answerer = std::function<InstantAnswer(const atcmd_req_t &request, size_t request_len)>;

    // Starts task 105; ok() tells whether the framework took it.  Without
    // keep_requests nothing is recorded (a benchmark's modem).
    explicit InstantModem(Answerer answerer, bool keep_requests = true);
    ~InstantModem();
    InstantModem(const InstantModem &) = delete;
    InstantModem &operator=(const InstantModem &) = delete;

    bool ok() const { return ok_; }
    void set_answerer(Answerer answerer);
    // Called on the modem's thread once a request's answers have been sent.
    void set_after_answer(std::function<void(const atcmd_req_t &request)> after);
    // The requests received so far (the command, priv_data), oldest first.
    std::vector<atcmd_req_t> take_requests();

  private:
    static int handle(tafe_task_t *task, tafe_event_t *event, void *self);
    void answer(tafe_task_t *task, tafe_event_t *request);

    tafe_task_t task_{};
    bool ok_ = false;
    bool keep_requests_;
    std::mutex mutex_;
    Answerer answerer_;
    std::function<void(const atcmd_req_t &)> after_answer_;
    std::vector<atcmd_req_t> requests_;
};

// A task that takes whatever reaches it and frees it: the listener, RU,
// EPDGA or a requester whose answers nobody reads.
class SinkTask {
  public:
    // Called on the sink's thread with each event before it is freed.
    using Inspector = std::function<void(uint32_t event_id, const uint8_t *data, size_t len)>;

    explicit SinkTask(int32_t task_id, Inspector inspector = nullptr);
    ~SinkTask();
    SinkTask(const SinkTask &) = delete;
    SinkTask &operator=(const SinkTask &) = delete;

    bool ok() const { return ok_; }
    tafe_task_t *task() { return &task_; }
    long received() const;

  private:
    static int handle(tafe_task_t *task, tafe_event_t *event, void *self);

    tafe_task_t task_{};
    bool ok_ = false;
    Inspector inspector_;
    mutable std::mutex mutex_;
    long received_ = 0;
};
