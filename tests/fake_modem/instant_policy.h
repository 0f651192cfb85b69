// The fake modem's instant policy: every AT command answered at once, on
// the modem's thread, with whatever the harness's function decides, so the
// blocking commands of the main task never wait for a real modem.  The
// fuzzers' and the benchmarks' modem.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "tests/fake_modem/fake_modem.h"

namespace nwmngr_test {

class InstantPolicy : public FakeModemPolicy {
  public:
    using answerer = std::function<fake_answer(const fake_request &request)>;

    // Without keep_requests nothing is recorded (a benchmark's modem).
    explicit InstantPolicy(answerer answer, bool keep_requests = true)
        : answerer_(std::move(answer)), keep_requests_(keep_requests) {}

    // Called on the modem's thread once a request's answers have been sent.
    void set_after_answer(std::function<void(const fake_request &request)> after);
    // The requests received so far, oldest first.
    std::vector<fake_request> take_requests() { return log_.take(); }

    void on_request(pending_request request) override;

  private:
    std::mutex mu_;
    answerer answerer_;
    std::function<void(const fake_request &)> after_answer_;
    bool keep_requests_;
    request_log log_;
};

using InstantModem = PolicyModem<InstantPolicy>;

} // namespace nwmngr_test
