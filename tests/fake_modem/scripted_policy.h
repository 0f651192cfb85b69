// The fake modem's scripted policy: answers are taken from a queue in
// order; when it is empty the responder (if set) gives the answer for the
// command, else fake_answer::ok().  Each request is recorded before it is
// answered, so a caller that has its answer finds its request here.  The
// tests' ScriptedModem (tests/support/scripted_modem.h) is this policy's
// modem.
#pragma once

#include <stddef.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fake_modem/fake_modem.h"

namespace nwmngr_test {

class ScriptedPolicy : public FakeModemPolicy {
  public:
    using responder = std::function<fake_answer(const std::string &cmd)>;

    void push(fake_answer answer);
    void set_responder(responder r);

    // Waits until n requests have arrived; false after timeout_ms.
    bool wait_requests(size_t n, int timeout_ms = 10000) { return log_.wait(n, timeout_ms); }
    std::vector<fake_request> requests() const { return log_.all(); }

    void on_request(pending_request request) override;

  private:
    fake_answer next_answer(const std::string &cmd);

    std::mutex mu_;
    std::deque<fake_answer> queue_;
    responder responder_;
    request_log log_;
};

} // namespace nwmngr_test
