/*
 * What the framework stand-in's files share among themselves: the event's
 * inner layout and the few operations by which the task side hands events
 * between their owners.  Nothing here is visible outside libtafe_host.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "base/tafe.h"

/* Data up to this size lives inside the event: a registration code, the
 * listener's record, an AT command request, the cell record.  Longer data
 * (an AT answer) gets a heap block of its own.  It makes an event 1 KiB. */
inline constexpr size_t kEventInlineData = 976;

struct tafe_event {
    /* Free, live or held (below); the only members read while the event is
     * free, so a stale or wild pointer is told from a live event safely. */
    std::atomic<uint32_t> state{0};
    std::atomic<uint32_t> free_next{0}; /* the free list's link */

    uint32_t id = 0;
    int32_t sender = -1;        /* the task that sent it last, -1 until sent */
    int32_t reply_to = -1;      /* the request's sender, where a reply goes */
    bool is_reply = false;      /* made by tafe_event_alloc(request) */
    bool from_heap = false;     /* made when the pool was used up */
    tafe_event *next = nullptr; /* the queue's link while queued */
    size_t len = 0;
    unsigned char *data = nullptr; /* inline_data, a heap block, or null */
    alignas(16) unsigned char inline_data[kEventInlineData];
};
// A power of two, so telling a slot from a pointer into one is a mask; a
// multiple of 16, so the data keeps any record's alignment.
static_assert((sizeof(tafe_event) & (sizeof(tafe_event) - 1)) == 0 && sizeof(tafe_event) >= 16);

namespace tafe_host {

inline constexpr uint32_t kEventFree = 0;
inline constexpr uint32_t kEventLive = 1; /* the user's */
inline constexpr uint32_t kEventHeld = 2; /* the framework's: queued or being sent */

/* Takes a live event the caller owns into the framework's hands; false when
 * it is not live or the framework holds it already. */
bool event_hold(tafe_event_t *event);
/* Gives a held event back to a user (a refused send, a delivery). */
void event_release(tafe_event_t *event);
/* Frees an event the framework holds; counted like any other free. */
void event_free_held(tafe_event_t *event);

/* Drops the code subscriptions of a task that has exited. */
void urc_forget_task(int32_t task_id);

} // namespace tafe_host
