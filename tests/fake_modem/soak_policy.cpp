#include "tests/fake_modem/soak_policy.h"

#include <algorithm>
#include <utility>

#include "base/nwmngr_ids.h"

namespace nwmngr_test {

namespace {

constexpr size_t kMaxHeld = 6;

bool starts_with(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

soak_modem_figures SoakPolicy::figures() const {
    std::lock_guard<std::mutex> lock(mu_);
    return figures_;
}

void SoakPolicy::on_event(uint32_t event_id) {
    if (event_id != SOAK_MODEM_FLUSH)
        return;
    std::shuffle(held_.begin(), held_.end(), rng_);
    while (!held_.empty())
        release(held_.size() - 1);
}

std::string SoakPolicy::text_for(const std::string &cmd) const {
    if (cmd == "AT+CGREG?")
        return "\r\n+CGREG: 2," + std::to_string(stat_.load()) + ",\"1A2B\",\"01C3\",7\r\n";
    if (cmd == "AT+EOPS=3,2;+EOPS?")
        return "\r\n+EOPS: 0,2,\"46692\",7\r\n";
    if (cmd == "AT+CGREG=3;+CGREG?")
        return "\r\n+CGREG: 3,1,\"1A2B\",\"01C3E4F5\",7,\"01\",0,0\r\n";
    if (cmd == "AT+ECSRA=3")
        return "\r\n+ECSRA: 2\r\n";
    if (cmd == "AT+EC2KCELL?")
        return "\r\n+EC2KCELL: 2,13,4,1,\"2C0A\",0042,7,12\r\n";
    return "";
}

void SoakPolicy::on_request(pending_request request) {
    const std::string cmd = request.request().cmd;
    const uint64_t priv_data = request.request().priv_data;
    const bool known = starts_with(cmd, "AT+CGREG") || starts_with(cmd, "AT+CEREG") ||
                       starts_with(cmd, "AT+EOPS") || starts_with(cmd, "AT+ECSRA") ||
                       starts_with(cmd, "AT+EC2KCELL");
    {
        std::lock_guard<std::mutex> lock(mu_);
        figures_.commands++;
    }

    if (orderly_.load()) {
        answer(request, priv_data, known ? 0 : 1, text_for(cmd), sizeof(atcmd_rsp_t), 1);
        return;
    }

    if (request.request().sender != TASK_ID_NWMNGR_CELL_INFO) {
        // A blocking command: always answered now.
        const int32_t result = known && !chance(10) ? 0 : 1;
        size_t length = sizeof(atcmd_rsp_t);
        if (chance(3))
            length = chance(50) ? length + 1 : length - 1;
        const int copies = chance(4) ? 2 : 1;
        answer(request, priv_data, result, text_for(cmd), length, copies);
        return;
    }

    seen_priv_.push_back(priv_data);
    const int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
    if (roll < 30 && held_.size() < kMaxHeld) {
        held_.push_back(std::move(request));
        std::lock_guard<std::mutex> lock(mu_);
        figures_.held++;
    } else if (roll < 34) {
        std::lock_guard<std::mutex> lock(mu_);
        figures_.dropped++;
    } else if (roll < 38) {
        // Another command's private data: a stale or a foreign answer.
        const uint64_t other =
            seen_priv_[std::uniform_int_distribution<size_t>(0, seen_priv_.size() - 1)(rng_)];
        {
            std::lock_guard<std::mutex> lock(mu_);
            figures_.stale++;
        }
        answer(request, other, 0, text_for(cmd), sizeof(atcmd_rsp_t), 1);
    } else {
        const int32_t result = known && !chance(5) ? 0 : 1;
        std::string text = chance(3) ? std::string("\r\n+GARBAGE: ,,\"\r\n") : text_for(cmd);
        const int copies = chance(5) ? 2 : 1;
        answer(request, priv_data, result, std::move(text), sizeof(atcmd_rsp_t), copies);
    }
    // Held answers overtake one another: now and then one goes out.
    if (!held_.empty() && chance(40))
        release(std::uniform_int_distribution<size_t>(0, held_.size() - 1)(rng_));
    if (seen_priv_.size() > 64)
        seen_priv_.erase(seen_priv_.begin(), seen_priv_.begin() + 32);
}

void SoakPolicy::release(size_t index) {
    pending_request held = std::move(held_[index]);
    held_.erase(held_.begin() + static_cast<long>(index));
    answer(held, held.request().priv_data, 0, text_for(held.request().cmd), sizeof(atcmd_rsp_t), 1);
}

void SoakPolicy::answer(pending_request &request, uint64_t priv_data, int32_t result,
                        std::string text, size_t length, int copies) {
    fake_answer a;
    a.result = result;
    a.text = std::move(text);
    a.payload_len = length;
    a.copies = copies;
    a.form = fake_answer::answer_form::reply;
    a.priv_data = priv_data;
    request.answer(a);
    std::lock_guard<std::mutex> lock(mu_);
    figures_.answers += copies;
    if (copies > 1)
        figures_.duplicated++;
    if (result != 0)
        figures_.errors++;
}

} // namespace nwmngr_test
