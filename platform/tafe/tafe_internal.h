// What the framework stand-in's files share among themselves: the event's
// inner layout and the few operations by which the task side hands events
// between their owners.  Nothing here is visible outside libtafe_host.
#pragma once

#include <stdint.h>

#include <vector>

#include "base/tafe.h"

struct tafe_event {
    uint32_t id = 0;
    int32_t sender = -1;        // the task that sent it last, -1 until sent
    int32_t reply_to = -1;      // the request's sender, where a reply goes
    bool is_reply = false;      // made by tafe_event_alloc(request)
    bool held = false;          // the framework's (queued or being sent); under the registry's lock
    tafe_event *next = nullptr; // the queue's link while queued
    std::vector<unsigned char> data;
};

namespace tafe_host {

// Takes a live event the caller owns into the framework's hands; false when
// it is not live or the framework holds it already.
bool event_hold(tafe_event_t *event);
// Gives a held event back to a user (a refused send, a delivery).
void event_release(tafe_event_t *event);
// Frees an event the framework holds; counted like any other free.
void event_free_held(tafe_event_t *event);

// Drops the code subscriptions of a task that has exited.
void urc_forget_task(int32_t task_id);

} // namespace tafe_host
