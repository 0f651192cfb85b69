// A task that takes whatever reaches it and frees it: the listener, RU,
// EPDGA or a requester whose answers nobody reads.  Shared by the fuzzers
// and the benchmarks, beside the fake modem (tests/fake_modem).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/tafe.h"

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
