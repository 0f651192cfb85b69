/*
 * Plays the modem manager for the code under test. Each request goes from handle() to
 * on_request(), which decodes it, picks an answer with next_answer(), records the request under
 * mu_ and wakes wait_requests(), and then lets answer() build and send the copies. The test's
 * thread shares the queue, the responder, the records and the counters with the handler through
 * mu_, which is not held while a responder runs or an answer is sent.
 */
#include "tests/support/scripted_modem.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <chrono>

#include "base/nwmngr_ids.h"
#include "platform/tafe/tafe_host.h"

namespace nwmngr_test {

namespace {

/* The modem manager's entity; nothing in the entity looks at it. */
constexpr int32_t kModemEntityId = 5;

std::vector<uint8_t> make_payload(const scripted_request &req, const scripted_answer &a) {
    atcmd_rsp_t rsp{};
    rsp.priv_data = a.priv_data.value_or(req.priv_data);
    rsp.result = a.result;
    memcpy(rsp.data, a.text.data(), std::min(a.text.size(), sizeof(rsp.data)));

    // The record is cut or padded here: payload_len 8 sends its first 8 bytes, and sizeof(rsp) + 4
    // sends it whole followed by 4 zeros.
    std::vector<uint8_t> payload(a.payload_len, 0);
    if (!payload.empty())
        memcpy(payload.data(), &rsp, std::min(payload.size(), sizeof(rsp)));
    return payload;
}

} // namespace

scripted_answer scripted_answer::ok(std::string text) {
    scripted_answer a;
    a.text = std::move(text);
    return a;
}

scripted_answer scripted_answer::error(std::string text) {
    scripted_answer a;
    a.result = 1;
    a.text = std::move(text);
    return a;
}

ScriptedModem::ScriptedModem() {
    if (tafe_task_init(&task_, kModemEntityId, TASK_ID_MDMNGR) != 0) {
        ADD_FAILURE() << "scripted modem: task " << TASK_ID_MDMNGR << " cannot be started";
        return;
    }
    // Set once the task exists, even if the handler then cannot be installed, so that stop() exits
    // a task that was started and skips one that was not.
    running_ = true;
    tafe_task_subscribe_event(&task_, EVENT_MDMNGR_ATCMD_REQ);
    if (task_.set_hdl == nullptr || task_.set_hdl(&task_, &ScriptedModem::handle, this) != 0)
        ADD_FAILURE() << "scripted modem: no handler installed";
}

ScriptedModem::~ScriptedModem() {
    stop();
}

void ScriptedModem::stop() {
    if (!running_)
        return;
    running_ = false;
    if (tafe_task_exit(&task_) != 0)
        ADD_FAILURE() << "scripted modem: task " << TASK_ID_MDMNGR << " did not stop";
}

void ScriptedModem::push(scripted_answer answer) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(answer));
}

void ScriptedModem::set_responder(responder r) {
    std::lock_guard<std::mutex> lock(mu_);
    responder_ = std::move(r);
}

bool ScriptedModem::wait_requests(size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return requests_.size() >= n; });
}

std::vector<scripted_request> ScriptedModem::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

int ScriptedModem::refused_answers() const {
    std::lock_guard<std::mutex> lock(mu_);
    return refused_answers_;
}

int ScriptedModem::unexpected_events() const {
    std::lock_guard<std::mutex> lock(mu_);
    return unexpected_events_;
}

int ScriptedModem::handle(tafe_task_t *, tafe_event_t *event, void *user_data) {
    auto *self = static_cast<ScriptedModem *>(user_data);
    if (event_get_id(event) == EVENT_MDMNGR_ATCMD_REQ) {
        self->on_request(event);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(self->mu_);
        ++self->unexpected_events_;
    }
    tafe_event_free(event);
    return 0;
}

scripted_answer ScriptedModem::next_answer(const std::string &cmd) {
    responder r;
    {
        // Queued answers win over the responder, and one is used up per request, dropped ones
        // included. The responder is copied out so that it runs without mu_ and may call push().
        std::lock_guard<std::mutex> lock(mu_);
        if (!queue_.empty()) {
            scripted_answer a = std::move(queue_.front());
            queue_.pop_front();
            return a;
        }
        r = responder_;
    }
    return r ? r(cmd) : scripted_answer::ok();
}

void ScriptedModem::on_request(tafe_event_t *request) {
    scripted_request req;
    size_t len = 0;
    const void *data = event_get_data(request, &len);
    req.len = data != nullptr ? len : 0;
    // At most sizeof(req.raw) bytes are copied, and a shorter payload leaves zeros behind it;
    // req.len keeps the full length so that a test can see the difference.
    if (data != nullptr)
        memcpy(&req.raw, data, std::min(len, sizeof(req.raw)));
    // strnlen stops at the field's end when cmd has no zero.
    req.cmd.assign(req.raw.cmd, strnlen(req.raw.cmd, sizeof(req.raw.cmd)));
    req.priv_data = req.raw.priv_data;
    req.req_type = req.raw.req_type;
    // Read now, because answer() frees the request before it sends to req.sender.
    req.sender = tafe_event_sender(request);

    scripted_answer a = next_answer(req.cmd);
    /* Recorded before it is answered, so a caller that has its answer
     * finds its request here. */
    {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(req);
        arrived_.notify_all();
    }
    answer(request, req, a);
}

void ScriptedModem::answer(tafe_event_t *request, const scripted_request &req,
                           const scripted_answer &a) {
    const std::vector<uint8_t> payload = make_payload(req, a);
    int refused = 0;

    /* Replies are made while the request lives; the framework gives none
     * for a request already freed. */
    std::vector<tafe_event_t *> answers;
    // With copies 0 the loop makes nothing, yet the request is still freed below.
    for (int i = 0; i < a.copies; ++i) {
        tafe_event_t *ev =
            tafe_event_alloc(a.form == scripted_answer::answer_form::reply ? request : nullptr);
        if (ev == nullptr) {
            ++refused;
            continue;
        }
        event_set_id(ev, EVENT_MDMNGR_ATCMD_RSP);
        event_set_data(ev, payload.data(), payload.size());
        answers.push_back(ev);
    }
    tafe_event_free(request);

    for (tafe_event_t *ev : answers) {
        int ret = a.form == scripted_answer::answer_form::reply
                      ? tafe_task_send_ext_event(&task_, ev)
                      : tafe_task_send_event(&task_, ev, req.sender);
        // A negative result leaves the event with this code, which must free it; otherwise it
        // belongs to the framework and is not touched again.
        if (ret < 0) {
            tafe_event_free(ev);
            ++refused;
        }
    }

    std::lock_guard<std::mutex> lock(mu_);
    // Added after the sends, so a request with two copies and one refusal raises the count by 1 in
    // one step.
    refused_answers_ += refused;
}

} // namespace nwmngr_test
