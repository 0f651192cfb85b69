/*
 * Wraps a copy of the caller's data in a framework event and sends it, either to a given task or
 * back to a request's sender. The two public functions allocate the event and settle its
 * identifier, then pass it to fill_and_send, which must either hand it over or free it.
 */
#include "psreg/event_answer.h"

#include "base/nwmngr_log.h"

namespace {

// The event is ours until the framework accepts it; every path that does not
// hand it over frees it.
int32_t fill_and_send(tafe_task_t *task, tafe_event_t *event, const void *data, size_t len,
                      uint32_t event_id, int32_t dest_task_id, bool is_reply) {
    if (event_set_data(event, data, len) < 0) {
        NWMNGR_LOGE("can't set the data of event %u, len = %zu", event_id, len);
        tafe_event_free(event);
        return -1;
    }
    const int ret = is_reply ? tafe_task_send_ext_event(task, event)
                             : tafe_task_send_event(task, event, dest_task_id);
    // After an accepted send the event is the framework's, so only this refused branch may still
    // free it.
    if (ret < 0) {
        if (is_reply)
            NWMNGR_LOGE("cannot send the reply to event %u ret=%d", event_id, ret);
        else
            NWMNGR_LOGE("cannot send event %u to task %d ret=%d", event_id, dest_task_id, ret);
        tafe_event_free(event);
        return -1;
    }
    return 0;
}

} // namespace

int32_t nwmngr_send_new_event(tafe_task_t *task, uint32_t event_id, const void *data, size_t len,
                              int32_t dest_task_id) {
    tafe_event_t *event = tafe_event_alloc(nullptr);
    if (event == nullptr) {
        NWMNGR_LOGE("get memory fail");
        return -1;
    }
    event_set_id(event, event_id);
    return fill_and_send(task, event, data, len, event_id, dest_task_id, false);
}

int32_t nwmngr_send_reply(tafe_task_t *task, tafe_event_t *request,
                          std::optional<uint32_t> reply_id, const void *data, size_t len) {
    // Kept for the error logs only; the request itself stays with the caller and is not freed
    // here.
    const uint32_t request_id = event_get_id(request);
    tafe_event_t *reply = tafe_event_alloc(request);
    if (reply == nullptr) {
        NWMNGR_LOGE("get memory fail");
        return -1;
    }
    if (reply_id.has_value())
        event_set_id(reply, *reply_id);
    // The 0 is a filler, as the reply path does not read dest_task_id.
    return fill_and_send(task, reply, data, len, request_id, 0, true);
}
