#include "tests/fake_modem/instant_policy.h"

#include <utility>

namespace nwmngr_test {

void InstantPolicy::set_after_answer(std::function<void(const fake_request &)> after) {
    std::lock_guard<std::mutex> lock(mu_);
    after_answer_ = std::move(after);
}

void InstantPolicy::on_request(pending_request request) {
    fake_answer a;
    std::function<void(const fake_request &)> after;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (keep_requests_)
            log_.add(request.request());
        if (answerer_)
            a = answerer_(request.request());
        after = after_answer_;
    }
    request.answer(a);
    if (after)
        after(request.request());
}

} // namespace nwmngr_test
