// The soak's modem manager (task 105).  Blocking commands of the main task
// are answered at once (or the main task would wait for ever), now and then
// with ERROR, a record one byte short or long, or twice.  Commands of the
// cell-information task are answered, held back and released later in a
// shuffled order, duplicated, answered with another command's private data,
// or dropped.  Everything it decides comes from one seeded generator on its
// own thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/tafe.h"

// An event that makes the modem release every answer it holds.
inline constexpr uint32_t SOAK_MODEM_FLUSH = 9105;

struct soak_modem_figures {
    long commands = 0;
    long answers = 0;
    long held = 0;
    long duplicated = 0;
    long stale = 0;
    long dropped = 0;
    long errors = 0;
};

class SoakModem {
  public:
    explicit SoakModem(uint32_t seed);
    ~SoakModem(); // stops the task, frees the requests it still holds
    SoakModem(const SoakModem &) = delete;
    SoakModem &operator=(const SoakModem &) = delete;

    bool ok() const { return running_; }
    // Orderly: every command answered at once, OK, with the proper text.
    void set_orderly(bool orderly) { orderly_.store(orderly); }
    // The registration status the read answers report.
    void set_stat(int stat) { stat_.store(stat); }
    soak_modem_figures figures() const;

  private:
    struct held_request {
        tafe_event_t *request;
        uint64_t priv_data;
    };

    static int handle(tafe_task_t *task, tafe_event_t *event, void *self);
    void on_request(tafe_event_t *request);
    void release(size_t index);
    void release_all();
    // Answers and takes the request's ownership; the request is freed here.
    void answer(tafe_event_t *request, uint64_t priv_data, int32_t result, const std::string &text,
                size_t length, int copies);
    std::string text_for(const std::string &cmd);
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }

    tafe_task_t task_{};
    bool running_ = false;
    std::atomic<bool> orderly_{false};
    std::atomic<int> stat_{1};
    std::mt19937 rng_;                // the task's thread only
    std::vector<held_request> held_;  // the task's thread only
    std::vector<uint64_t> seen_priv_; // the task's thread only
    mutable std::mutex mu_;
    soak_modem_figures figures_;
};
