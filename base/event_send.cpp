/*
 * Builds framework events, fills them and sends them, holding each in an event_ptr until the
 * framework accepts it. Both one-call senders allocate first, then pass the event to
 * fill_and_send, which sets the data and picks the plain or the reply route. Both routes end in
 * handed_over, the one place that gives up ownership.
 */
#include "base/event_send.h"

#include "base/nwmngr_log.h"

namespace {

// Takes the event by value, so each failing return frees it here. event_id serves only the log
// lines; for a reply it is the request's.
int32_t fill_and_send(tafe_task_t *task, event_ptr event, const void *data, size_t len,
                      uint32_t event_id, int32_t dest_task_id, bool is_reply) {
    if (event_set_data(event.get(), data, len) < 0) {
        NWMNGR_LOGE("can't set the data of event %u, len = %zu", event_id, len);
        return -1;
    }
    const int ret = is_reply ? nwmngr_event_send_reply(task, event)
                             : nwmngr_event_send(task, event, dest_task_id);
    if (ret < 0) {
        if (is_reply) {
            NWMNGR_LOGE("cannot send the reply to event %u ret=%d", event_id, ret);
        } else {
            NWMNGR_LOGE("cannot send event %u to task %d ret=%d", event_id, dest_task_id, ret);
        }
        return -1;
    }
    // A positive send result, say 3, also becomes 0 here, while nwmngr_event_send itself returns
    // the 3.
    return 0;
}

// The framework has the event once it accepts it.
int handed_over(int ret, event_ptr &event) {
    // Without the release the owner would free an event the framework already holds; releasing
    // after a refusal would leak it.
    if (ret >= 0)
        (void)event.release();
    return ret;
}

} // namespace

event_ptr nwmngr_event_new(uint32_t event_id) {
    event_ptr event(tafe_event_alloc(nullptr));
    if (event != nullptr)
        event_set_id(event.get(), event_id);
    return event;
}

event_ptr nwmngr_event_reply_to(tafe_event_t *request, std::optional<uint32_t> reply_id) {
    event_ptr reply(tafe_event_alloc(request));
    if (reply != nullptr && reply_id.has_value())
        event_set_id(reply.get(), *reply_id);
    return reply;
}

int nwmngr_event_send(tafe_task_t *task, event_ptr &event, int32_t dest_task_id) {
    return handed_over(tafe_task_send_event(task, event.get(), dest_task_id), event);
}

int nwmngr_event_send_reply(tafe_task_t *task, event_ptr &reply) {
    return handed_over(tafe_task_send_ext_event(task, reply.get()), reply);
}

int32_t nwmngr_send_new_event(tafe_task_t *task, uint32_t event_id, const void *data, size_t len,
                              int32_t dest_task_id) {
    event_ptr event = nwmngr_event_new(event_id);
    if (event == nullptr) {
        NWMNGR_LOGE("get memory fail");
        return -1;
    }
    return fill_and_send(task, std::move(event), data, len, event_id, dest_task_id, false);
}

int32_t nwmngr_send_reply(tafe_task_t *task, tafe_event_t *request,
                          std::optional<uint32_t> reply_id, const void *data, size_t len) {
    const uint32_t request_id = event_get_id(request);
    event_ptr reply = nwmngr_event_reply_to(request, reply_id);
    if (reply == nullptr) {
        NWMNGR_LOGE("get memory fail");
        return -1;
    }
    // The 0 is a filler: the reply route never reads a destination.
    return fill_and_send(task, std::move(reply), data, len, request_id, 0, true);
}
