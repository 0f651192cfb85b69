#include "tests/fake_modem/fake_modem.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "atcmd/atcmd_codec.h"
#include "base/nwmngr_ids.h"
#include "platform/tafe/tafe_host.h"

namespace nwmngr_test {

namespace {

// The modem manager's entity; nothing in the entity looks at it.
constexpr int32_t kModemEntityId = 5;

fake_request read_request(tafe_event_t *event) {
    size_t len = 0;
    const void *data = event_get_data(event, &len);
    fake_request req;
    req.len = data != nullptr ? len : 0;
    req.raw = nwmngr_request_from_payload(data, req.len);
    req.cmd = std::string(nwmngr_request_cmd(req.raw).value_or(std::string_view()));
    req.priv_data = req.raw.priv_data;
    req.req_type = req.raw.req_type;
    req.sender = tafe_event_sender(event);
    return req;
}

} // namespace

fake_answer fake_answer::ok(std::string text) {
    fake_answer a;
    a.text = std::move(text);
    return a;
}

fake_answer fake_answer::error(std::string text) {
    fake_answer a;
    a.result = 1;
    a.text = std::move(text);
    return a;
}

void pending_request::answer(const fake_answer &a) {
    if (event_ != nullptr)
        modem_->send_answers(std::move(event_), request_, a);
}

FakeModem::FakeModem(FakeModemPolicy &policy) : policy_(policy) {
    if (tafe_task_init(&task_, kModemEntityId, TASK_ID_MDMNGR) != 0)
        return;
    running_ = true;
    tafe_task_subscribe_event(&task_, EVENT_MDMNGR_ATCMD_REQ);
    if (task_.set_hdl == nullptr || task_.set_hdl(&task_, &FakeModem::handle, this) != 0)
        stop();
}

FakeModem::~FakeModem() {
    stop();
}

bool FakeModem::stop() {
    if (!running_)
        return true;
    running_ = false;
    return tafe_task_exit(&task_) == 0;
}

int FakeModem::handle(tafe_task_t *, tafe_event_t *event, void *self) {
    auto &modem = *static_cast<FakeModem *>(self);
    event_ptr received(event);
    const uint32_t id = event_get_id(event);
    if (id != EVENT_MDMNGR_ATCMD_REQ) {
        modem.policy_.on_event(id);
        return 0;
    }
    fake_request req = read_request(event);
    modem.policy_.on_request(pending_request(modem, std::move(received), std::move(req)));
    return 0;
}

void FakeModem::send_answers(event_ptr request, const fake_request &req, const fake_answer &a) {
    const atcmd_rsp_t rsp =
        nwmngr_encode_answer(a.priv_data.value_or(req.priv_data), a.result, a.text);
    // A shorter payload is the record's first bytes; a longer one carries
    // zeros after it.
    std::vector<uint8_t> padded;
    const void *payload = &rsp;
    if (a.payload_len > sizeof(rsp)) {
        padded.assign(a.payload_len, 0);
        memcpy(padded.data(), &rsp, sizeof(rsp));
        payload = padded.data();
    }
    const bool reply = a.form == fake_answer::answer_form::reply;

    // Replies are made while the request lives; the framework makes none
    // for a request already freed.
    std::array<event_ptr, FAKE_ANSWER_MAX_COPIES> answers;
    const auto copies = static_cast<size_t>(std::clamp(a.copies, 0, FAKE_ANSWER_MAX_COPIES));
    for (size_t i = 0; i < copies; ++i) {
        answers[i].reset(tafe_event_alloc(reply ? request.get() : nullptr));
        if (answers[i] == nullptr)
            continue;
        event_set_id(answers[i].get(), EVENT_MDMNGR_ATCMD_RSP);
        event_set_data(answers[i].get(), payload, a.payload_len);
    }
    request.reset();

    for (event_ptr &answer : answers) {
        if (answer == nullptr)
            continue;
        const int ret = reply ? tafe_task_send_ext_event(&task_, answer.get())
                              : tafe_task_send_event(&task_, answer.get(), req.sender);
        // The framework owns what it took; what it refused is freed here.
        if (ret >= 0)
            (void)answer.release();
    }
}

void request_log::add(const fake_request &req) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req);
    added_.notify_all();
}

bool request_log::wait(size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return added_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return requests_.size() >= n; });
}

std::vector<fake_request> request_log::all() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::vector<fake_request> request_log::take() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<fake_request> out;
    out.swap(requests_);
    return out;
}

} // namespace nwmngr_test
