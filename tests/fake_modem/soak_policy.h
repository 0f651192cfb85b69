// The fake modem's soak policy.  Blocking commands of the main task are
// answered at once (or the main task would wait for ever), now and then
// with ERROR, a record one byte short or long, or twice.  Commands of the
// cell-information task are answered, held back and released later in a
// shuffled order, duplicated, answered with another command's private data,
// or dropped.  Everything it decides comes from one seeded generator on the
// modem's thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/fake_modem/fake_modem.h"

namespace nwmngr_test {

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

class SoakPolicy : public FakeModemPolicy {
  public:
    explicit SoakPolicy(uint32_t seed) : rng_(seed) {}

    // Orderly: every command answered at once, OK, with the proper text.
    void set_orderly(bool orderly) { orderly_.store(orderly); }
    // The registration status the read answers report.
    void set_stat(int stat) { stat_.store(stat); }
    soak_modem_figures figures() const;

    void on_request(pending_request request) override;
    void on_event(uint32_t event_id) override;

  private:
    void release(size_t index);
    void answer(pending_request &request, uint64_t priv_data, int32_t result, std::string text,
                size_t length, int copies);
    std::string text_for(const std::string &cmd) const;
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }

    std::atomic<bool> orderly_{false};
    std::atomic<int> stat_{1};
    std::mt19937 rng_;                  // the modem's thread only
    std::vector<pending_request> held_; // the modem's thread only; freed unanswered at the end
    std::vector<uint64_t> seen_priv_;   // the modem's thread only
    mutable std::mutex mu_;
    soak_modem_figures figures_;
};

using SoakModem = PolicyModem<SoakPolicy>;

} // namespace nwmngr_test
