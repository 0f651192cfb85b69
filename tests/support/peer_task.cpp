/*
 * Runs a framework task whose handler passes events from the task's thread to the test through
 * queue_. handle() takes ownership, lets the responder look first, then queues the event or frees
 * it; next() and wait_for() wait on cv_ and hand ownership to the test. mu_ guards the queue, the
 * count, the responder and stopped_, and is released while the responder runs.
 */
#include "tests/support/peer_task.h"

#include <utility>

namespace nwmngr_test {

PeerTask::PeerTask(int32_t task_id, std::initializer_list<uint32_t> subscriptions,
                   Responder responder, int32_t entity_id)
    : id_(task_id), responder_(std::move(responder)) {
    if (tafe_task_init(&task_, entity_id, task_id) != 0)
        return;
    ok_ = true;
    // The call stands left of && so that each subscription is tried even after one has failed,
    // while ok_ stays false.
    for (uint32_t event_id : subscriptions)
        ok_ = tafe_task_subscribe_event(&task_, event_id) == 0 && ok_;
    ok_ = task_.set_hdl != nullptr && task_.set_hdl(&task_, handle, this) == 0 && ok_;
}

PeerTask::~PeerTask() {
    stop();
}

int PeerTask::stop() {
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopped_)
            return 0;
        stopped_ = true;
    }
    // mu_ is not held here, because a handler still running needs it to finish; the queue is
    // emptied only after the exit, as such a handler may yet add to it.
    if (task_.impl != nullptr)
        result = tafe_task_exit(&task_);
    std::deque<EventPtr> left;
    {
        std::lock_guard<std::mutex> lock(mu_);
        left.swap(queue_);
    }
    return result;
}

void PeerTask::set_responder(Responder responder) {
    std::lock_guard<std::mutex> lock(mu_);
    responder_ = std::move(responder);
}

int PeerTask::handle(tafe_task_t * /*task*/, tafe_event_t *event, void *user_data) {
    auto *self = static_cast<PeerTask *>(user_data);
    EventPtr owned(event);
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(self->mu_);
        self->received_++;
        // A copy is called outside the lock, so the responder may itself use count() or
        // set_responder().
        responder = self->responder_;
    }
    if (responder && !responder(*self, owned.get()))
        return 0;
    std::lock_guard<std::mutex> lock(self->mu_);
    self->queue_.push_back(std::move(owned));
    self->cv_.notify_all();
    return 0;
}

EventPtr PeerTask::next(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); }))
        return nullptr;
    EventPtr event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

EventPtr PeerTask::wait_for(uint32_t event_id, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    EventPtr found;
    // The predicate itself takes the event out, under mu_, and rescans from the front at each
    // wakeup. With 7, 9, 7 queued, waiting for 9 leaves 7, 7.
    cv_.wait_for(lock, timeout, [&] {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (event_get_id(it->get()) == event_id) {
                found = std::move(*it);
                queue_.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

int PeerTask::send(int32_t dest_task_id, uint32_t event_id, std::span<const uint8_t> data) {
    EventPtr event = make_event(event_id, data);
    if (event == nullptr)
        return -1;
    const int result = tafe_task_send_event(&task_, event.get(), dest_task_id);
    // A refused event stays with the EventPtr, which frees it on return.
    if (result >= 0)
        (void)event.release(); // the framework's now
    return result;
}

int PeerTask::reply(tafe_event_t *request, std::optional<uint32_t> event_id,
                    std::span<const uint8_t> data) {
    EventPtr reply(tafe_event_alloc(request));
    if (reply == nullptr)
        return -1;
    if (event_id)
        event_set_id(reply.get(), *event_id);
    if (!data.empty() && event_set_data(reply.get(), data.data(), data.size()) != 0)
        return -1;
    const int result = tafe_task_send_ext_event(&task_, reply.get());
    if (result >= 0)
        (void)reply.release(); // the framework's now
    return result;
}

size_t PeerTask::count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
}

size_t PeerTask::pending() const {
    std::lock_guard<std::mutex> lock(mu_);
    return queue_.size();
}

} // namespace nwmngr_test
