/*
 * Runs a framework task that answers access point MAC queries as a test has set it up. handle()
 * counts a request, then either parks it in held_ or copies the payload and count under mu_ and
 * calls answer() once the lock is gone. hold_answers(false) sends parked requests down the same
 * path. The setters and counters share mu_ with handle(), so a test may change them while the task
 * runs.
 */
#include "platform/peers/epdga_test_peer.h"

#include <chrono>
#include <utility>

#include "base/nwmngr_ids.h"

epdga_test_peer::epdga_test_peer(std::string mac_text) {
    // Set before the task starts, so that the first request already finds a payload.
    set_mac_text(mac_text);
    if (tafe_task_init(&task_, 0, TASK_ID_EPDGA) != 0)
        return;
    running_ = task_.set_hdl != nullptr && task_.set_hdl(&task_, handle, this) == 0;
}

epdga_test_peer::~epdga_test_peer() {
    if (task_.impl != nullptr)
        tafe_task_exit(&task_);
    std::vector<tafe_event_t *> left;
    {
        std::lock_guard lock(mu_);
        left.swap(held_);
    }
    for (tafe_event_t *request : left)
        tafe_event_free(request);
}

void epdga_test_peer::set_mac_text(const std::string &text) {
    // The zero becomes part of the string's size: twelve characters give a payload of 13 bytes.
    set_payload(text + '\0');
}

void epdga_test_peer::set_payload(std::string bytes) {
    std::lock_guard lock(mu_);
    payload_ = std::move(bytes);
}

void epdga_test_peer::set_answers(int count) {
    std::lock_guard lock(mu_);
    answers_ = count;
}

void epdga_test_peer::hold_answers(bool hold) {
    // Requests are answered with the payload and count in force at release, not those at their
    // arrival.
    std::vector<tafe_event_t *> release;
    std::string payload;
    int count = 0;
    {
        std::lock_guard lock(mu_);
        hold_ = hold;
        if (!hold)
            release.swap(held_);
        payload = payload_;
        count = answers_;
    }
    for (tafe_event_t *request : release)
        answer(request, payload, count);
}

size_t epdga_test_peer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

bool epdga_test_peer::wait_requests(size_t count, int timeout_ms) const {
    std::unique_lock lock(mu_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return requests_ >= count; });
}

int epdga_test_peer::refused_answers() const {
    std::lock_guard lock(mu_);
    return refused_;
}

int epdga_test_peer::unexpected_events() const {
    std::lock_guard lock(mu_);
    return unexpected_;
}

int epdga_test_peer::handle(tafe_task_t * /*task*/, tafe_event_t *event, void *user_data) {
    auto *self = static_cast<epdga_test_peer *>(user_data);
    std::string payload;
    int count = 0;
    {
        std::lock_guard lock(self->mu_);
        if (event_get_id(event) != EVENT_EPDGA_QUERY_AP_MAC_REQ) {
            ++self->unexpected_;
            tafe_event_free(event);
            return 0;
        }
        ++self->requests_;
        self->arrived_.notify_all();
        if (self->hold_) {
            // held_ now owns the event. It is already counted, so wait_requests() sees it while it
            // is still unanswered.
            self->held_.push_back(event);
            return 0;
        }
        payload = self->payload_;
        count = self->answers_;
    }
    self->answer(event, payload, count);
    return 0;
}

void epdga_test_peer::answer(tafe_event_t *request, const std::string &payload, int count) {
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        // Each reply is made from the request, which therefore has to live until the loop ends.
        tafe_event_t *reply = tafe_event_alloc(request);
        if (reply == nullptr) {
            ++refused;
            continue;
        }
        event_set_id(reply, EVENT_EPDGA_QUERY_AP_MAC_RSP);
        // An empty payload skips event_set_data(). A reply that fails at either step is freed
        // here, one that was sent is not.
        if ((!payload.empty() && event_set_data(reply, payload.data(), payload.size()) != 0) ||
            tafe_task_send_ext_event(&task_, reply) < 0) {
            tafe_event_free(reply);
            ++refused;
        }
    }
    // Freed even when count is 0 and nothing was sent.
    tafe_event_free(request);
    std::lock_guard lock(mu_);
    refused_ += refused;
}
