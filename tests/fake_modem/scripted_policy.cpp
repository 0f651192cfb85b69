#include "tests/fake_modem/scripted_policy.h"

#include <utility>

namespace nwmngr_test {

void ScriptedPolicy::push(fake_answer answer) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(answer));
}

void ScriptedPolicy::set_responder(responder r) {
    std::lock_guard<std::mutex> lock(mu_);
    responder_ = std::move(r);
}

fake_answer ScriptedPolicy::next_answer(const std::string &cmd) {
    responder r;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!queue_.empty()) {
            fake_answer a = std::move(queue_.front());
            queue_.pop_front();
            return a;
        }
        r = responder_;
    }
    return r ? r(cmd) : fake_answer::ok();
}

void ScriptedPolicy::on_request(pending_request request) {
    const fake_answer a = next_answer(request.request().cmd);
    log_.add(request.request());
    request.answer(a);
}

} // namespace nwmngr_test
