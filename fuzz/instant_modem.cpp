/*
 * Plays the far side of the main task: InstantModem turns an AT command request into scripted
 * replies, and SinkTask inspects, counts and frees what it receives. Both install a static handler
 * with the object as its context, and the handler frees the incoming event once the object is done
 * with it. The handlers run on the framework's threads while the harness calls from its own, so a
 * mutex guards the callbacks that can be replaced, the recorded requests and the count.
 */
#include "fuzz/instant_modem.h"

#include <algorithm>
#include <cstring>

#include "base/nwmngr_ids.h"

namespace {
// The longest answer the harnesses send, past the record's own 4112 bytes.
constexpr size_t kMaxExtraBytes = 64;
} // namespace

InstantModem::InstantModem(Answerer answerer, bool keep_requests)
    : keep_requests_(keep_requests), answerer_(std::move(answerer)) {
    // The tests run in order: set_hdl is looked at only after the init succeeded, and ok_ is true
    // only when the handler is installed too.
    ok_ = tafe_task_init(&task_, 0, TASK_ID_MDMNGR) == 0 && task_.set_hdl != nullptr &&
          task_.set_hdl(&task_, &InstantModem::handle, this) == 0;
}

InstantModem::~InstantModem() {
    // task_ starts zeroed, so a null impl means there is no task to end.
    if (task_.impl != nullptr)
        tafe_task_exit(&task_);
}

void InstantModem::set_answerer(Answerer answerer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answerer_ = std::move(answerer);
}

void InstantModem::set_after_answer(std::function<void(const atcmd_req_t &)> after) {
    std::lock_guard<std::mutex> lock(mutex_);
    after_answer_ = std::move(after);
}

std::vector<atcmd_req_t> InstantModem::take_requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<atcmd_req_t> out;
    // The swap leaves requests_ empty, so a request is handed out once.
    out.swap(requests_);
    return out;
}

int InstantModem::handle(tafe_task_t *task, tafe_event_t *event, void *self) {
    if (event_get_id(event) == EVENT_MDMNGR_ATCMD_REQ)
        static_cast<InstantModem *>(self)->answer(task, event);
    // Freed only after answer returns, because the replies are allocated from this request.
    tafe_event_free(event);
    return 0;
}

void InstantModem::answer(tafe_task_t *task, tafe_event_t *request) {
    size_t len = 0;
    const void *data = event_get_data(request, &len);
    atcmd_req_t req{};
    // Copies no more than the record holds; a short request leaves the rest of req zero. The true
    // length still goes to the answerer, which can judge it.
    if (data != nullptr)
        memcpy(&req, data, std::min(len, sizeof(req)));
    req.cmd[sizeof(req.cmd) - 1] = '\0';

    InstantAnswer a;
    std::function<void(const atcmd_req_t &)> after;
    {
        // The answerer runs with the mutex held, so it must not call set_answerer,
        // set_after_answer or take_requests on this modem: the mutex is not recursive. The after
        // callback is copied here and called unlocked, so it may.
        std::lock_guard<std::mutex> lock(mutex_);
        if (keep_requests_)
            requests_.push_back(req);
        if (answerer_)
            a = answerer_(req, len);
        after = after_answer_;
    }

    atcmd_rsp_t rsp{};
    rsp.priv_data = req.priv_data;
    rsp.result = a.result;
    // At most one byte less than the field is copied into the zeroed record, so the text keeps its
    // terminator.
    memcpy(rsp.data, a.text.data(), std::min(a.text.size(), sizeof(rsp.data) - 1));
    // A payload longer than the record carries zeros after it.
    uint8_t payload[sizeof(atcmd_rsp_t) + kMaxExtraBytes] = {};
    memcpy(payload, &rsp, sizeof(rsp));
    // With a record of 4112 bytes the payload has 4176, so a length of 5000 is cut to 4176. A
    // length below 4112 sends a truncated record.
    a.length = std::min(a.length, sizeof(payload));

    for (int i = 0; i < a.copies; i++) {
        tafe_event_t *reply = tafe_event_alloc(request);
        if (reply == nullptr)
            break;
        event_set_id(reply, EVENT_MDMNGR_ATCMD_RSP);
        if (a.length > 0)
            event_set_data(reply, payload, a.length);
        // A negative return leaves the reply with this code, which must free it.
        if (tafe_task_send_ext_event(task, reply) < 0)
            tafe_event_free(reply);
    }
    if (after)
        after(req);
}

// The inspector is stored before the task starts and never replaced, so the handler can read it
// without the lock.
SinkTask::SinkTask(int32_t task_id, Inspector inspector) : inspector_(std::move(inspector)) {
    ok_ = tafe_task_init(&task_, 0, task_id) == 0 && task_.set_hdl != nullptr &&
          task_.set_hdl(&task_, &SinkTask::handle, this) == 0;
}

SinkTask::~SinkTask() {
    if (task_.impl != nullptr)
        tafe_task_exit(&task_);
}

long SinkTask::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int SinkTask::handle(tafe_task_t *, tafe_event_t *event, void *self) {
    auto *sink = static_cast<SinkTask *>(self);
    if (sink->inspector_) {
        size_t len = 0;
        const void *data = event_get_data(event, &len);
        sink->inspector_(event_get_id(event), static_cast<const uint8_t *>(data), len);
    }
    {
        // Counted after the inspector returns, so a received event has already been inspected.
        std::lock_guard<std::mutex> lock(sink->mutex_);
        sink->received_++;
    }
    tafe_event_free(event);
    return 0;
}
