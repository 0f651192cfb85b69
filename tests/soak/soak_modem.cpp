/*
 * Plays the modem end of the AT command exchange on a task of its own: a request event is copied
 * into a local struct, its reply text is looked up, and it is answered, held or dropped. Ownership
 * of a request passes from handle to on_request and ends in answer, in a drop, or in the
 * destructor for one still held. The generator and the two lists belong to the handler and take no
 * lock, while the settings are atomic and the figures sit under a mutex because other threads use
 * them.
 */
#include "tests/soak/soak_modem.h"

#include <string.h>

#include <algorithm>

#include "atcmd/atcmd_wire.h"
#include "base/nwmngr_ids.h"
#include "platform/tafe/tafe_host.h"

namespace {

constexpr size_t kMaxHeld = 6;

// Searching backwards from position 0 can only match at the start of s, so the rest is not
// scanned.
bool starts_with(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

SoakModem::SoakModem(uint32_t seed) : rng_(seed) {
    running_ = tafe_task_init(&task_, 0, TASK_ID_MDMNGR) == 0 && task_.set_hdl != nullptr &&
               task_.set_hdl(&task_, &SoakModem::handle, this) == 0;
}

SoakModem::~SoakModem() {
    if (task_.impl != nullptr)
        tafe_task_exit(&task_);
    for (held_request &h : held_)
        tafe_event_free(h.request);
}

soak_modem_figures SoakModem::figures() const {
    std::lock_guard<std::mutex> lock(mu_);
    return figures_;
}

int SoakModem::handle(tafe_task_t *, tafe_event_t *event, void *self) {
    auto *modem = static_cast<SoakModem *>(self);
    switch (event_get_id(event)) {
    case EVENT_MDMNGR_ATCMD_REQ:
        modem->on_request(event); // owns it from here
        return 0;
    case SOAK_MODEM_FLUSH:
        modem->release_all();
        break;
    default:
        break;
    }
    tafe_event_free(event);
    return 0;
}

std::string SoakModem::text_for(const std::string &cmd) {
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

void SoakModem::on_request(tafe_event_t *request) {
    size_t len = 0;
    const void *data = event_get_data(request, &len);
    atcmd_req_t req{};
    if (data != nullptr)
        memcpy(&req, data, std::min(len, sizeof(req)));
    // The copied command may fill cmd completely, so the last byte is forced to zero before cmd is
    // read as a string.
    req.cmd[sizeof(req.cmd) - 1] = '\0';
    const std::string cmd = req.cmd;
    // known goes by prefix but text_for by the whole command, so AT+CGREG=1 can be answered with
    // result 0 and an empty text.
    const bool known = starts_with(cmd, "AT+CGREG") || starts_with(cmd, "AT+CEREG") ||
                       starts_with(cmd, "AT+EOPS") || starts_with(cmd, "AT+ECSRA") ||
                       starts_with(cmd, "AT+EC2KCELL");
    {
        std::lock_guard<std::mutex> lock(mu_);
        figures_.commands++;
    }

    if (orderly_.load()) {
        answer(request, req.priv_data, known ? 0 : 1, text_for(cmd), sizeof(atcmd_rsp_t), 1);
        return;
    }

    if (tafe_event_sender(request) != TASK_ID_NWMNGR_CELL_INFO) {
        // A blocking command: always answered now.
        int32_t result = known && !chance(10) ? 0 : 1;
        size_t length = sizeof(atcmd_rsp_t);
        if (chance(3))
            length = chance(50) ? length + 1 : length - 1;
        answer(request, req.priv_data, result, text_for(cmd), length, chance(4) ? 2 : 1);
        return;
    }

    // Recorded before the roll, so the stale branch below never draws from an empty list; the draw
    // can also hit this request's own value.
    seen_priv_.push_back(req.priv_data);
    const int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
    // With six requests held, a roll of 12 fails this test but passes the next one, and the
    // request is dropped instead.
    if (roll < 30 && held_.size() < kMaxHeld) {
        held_.push_back({request, req.priv_data});
        std::lock_guard<std::mutex> lock(mu_);
        figures_.held++;
    } else if (roll < 34) {
        std::lock_guard<std::mutex> lock(mu_);
        figures_.dropped++;
        tafe_event_free(request);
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
        answer(request, req.priv_data, result,
               chance(3) ? std::string("\r\n+GARBAGE: ,,\"\r\n") : text_for(cmd),
               sizeof(atcmd_rsp_t), chance(5) ? 2 : 1);
    }
    // Held answers overtake one another: now and then one goes out.
    if (!held_.empty() && chance(40))
        release(std::uniform_int_distribution<size_t>(0, held_.size() - 1)(rng_));
    // At 65 entries the oldest 32 go, which leaves 33.
    if (seen_priv_.size() > 64)
        seen_priv_.erase(seen_priv_.begin(), seen_priv_.begin() + 32);
}

// Reads the command again from the held event and builds the text now, so the reply shows the
// status set at release time, not at arrival.
void SoakModem::release(size_t index) {
    held_request h = held_[index];
    held_.erase(held_.begin() + static_cast<long>(index));
    size_t len = 0;
    const void *data = event_get_data(h.request, &len);
    atcmd_req_t req{};
    if (data != nullptr)
        memcpy(&req, data, std::min(len, sizeof(req)));
    req.cmd[sizeof(req.cmd) - 1] = '\0';
    answer(h.request, h.priv_data, 0, text_for(req.cmd), sizeof(atcmd_rsp_t), 1);
}

void SoakModem::release_all() {
    std::shuffle(held_.begin(), held_.end(), rng_);
    while (!held_.empty())
        release(held_.size() - 1);
}

void SoakModem::answer(tafe_event_t *request, uint64_t priv_data, int32_t result,
                       const std::string &text, size_t length, int copies) {
    atcmd_rsp_t rsp{};
    rsp.priv_data = priv_data;
    rsp.result = result;
    memcpy(rsp.data, text.data(), std::min(text.size(), sizeof(rsp.data) - 1));
    // A length one byte over the record needs a buffer that reaches so far, and one byte under
    // still has room for the whole copy below; only length bytes are attached to the reply.
    std::vector<uint8_t> payload(std::max(length, sizeof(rsp)), 0);
    memcpy(payload.data(), &rsp, sizeof(rsp));
    for (int i = 0; i < copies; i++) {
        tafe_event_t *reply = tafe_event_alloc(request);
        if (reply == nullptr)
            break;
        event_set_id(reply, EVENT_MDMNGR_ATCMD_RSP);
        event_set_data(reply, payload.data(), length);
        if (tafe_task_send_ext_event(&task_, reply) < 0)
            tafe_event_free(reply);
    }
    // Replies are allocated from the request, so it is freed only after the last copy.
    tafe_event_free(request);
    std::lock_guard<std::mutex> lock(mu_);
    figures_.answers += copies;
    if (copies > 1)
        figures_.duplicated++;
    if (result != 0)
        figures_.errors++;
}
