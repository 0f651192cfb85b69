/*
 * Host-only side of the framework stand-in: what the host tool, the peer
 * stand-ins and the tests need beyond the entity's interface (base/tafe.h).
 *
 * Delivery rules of this stand-in:
 *  - tafe_task_send_event to a named task delivers to that task whatever it
 *    subscribed; a subscription names the events that a send addressed to
 *    TAFE_DEST_SUBSCRIBER reaches it with (the first task that subscribed
 *    the identifier and has not exited gets it; refused while that task is
 *    being stopped).
 *  - A reply made with tafe_event_alloc(request) goes back to the task that
 *    sent the request and carries the request's identifier until one is set.
 *  - A send to a task that does not exist or no longer runs is refused with
 *    -1 and the sender keeps the event.  So is a send of a null event, of an
 *    event that is not live or that the framework already holds, and a send
 *    from a task object that is not initialised.  An accepted send sets the
 *    event's sender to the sending task's identifier.
 *  - tafe_task_send_ext_event sends a reply to its request's sender; it
 *    refuses an event that is not a reply and a reply whose request's sender
 *    no longer runs.  (tafe_task_send_event takes a reply too, as any event,
 *    to the task it names.)  The request may be freed right after tafe_event_alloc(request);
 *    a request that is freed or held by the framework gets no reply (null).
 *
 * Tasks:
 *  - Each task has its own thread that calls the handler one event at a
 *    time, in arrival order; events that arrive before a handler is
 *    installed wait in the queue.  The handler owns each event it is given.
 *  - tafe_task_init refuses (-1) a task identifier in use, identifiers 0
 *    (TAFE_DEST_SUBSCRIBER) and below, a 1025th task while 1024 run, and a
 *    task object that already runs a task.  That last object is left untouched; any other refused object
 *    gets a set_hdl that refuses (-1) and a null impl, so a caller that
 *    ignores the result never calls through a stray pointer.
 *  - tafe_task_recv_event returns the first queued event that meets cond
 *    (null cond: the first event); the task's other events stay queued in
 *    order and reach the handler afterwards.  It returns null at once when
 *    the task is being stopped.  cond runs under the framework's lock, on
 *    the receiver's thread or a sender's (below), and must not call the
 *    framework's task functions.
 *  - tafe_task_exit stops the task: it wakes a pending receive (which then
 *    returns null), waits until the current handler call returns and the
 *    thread ends, frees every event still queued, drops the task's event and
 *    code subscriptions, unregisters the identifier and sets the object's
 *    impl to null.  On an object never initialised or already exited it
 *    returns -1.  Called from the task's own thread (its handler) it returns
 *    -1 and the task goes on running: a thread cannot wait for its own end.
 *
 * Queues: a task's queue holds at most TAFE_QUEUE_MAX events.  A send that
 * finds it full
 *  - is queued all the same when the event is a reply, when a receive that
 *    waits on the task accepts it (its cond), or when it is sent from a
 *    task's own thread (a handler): tasks that waited on each other could
 *    close a circle, each waiting on the next, and what a handler sends is
 *    bounded by the events it is given;
 *  - else waits for room while the task runs its handler, which comes back
 *    to its queue: so a thread that feeds the tasks from outside (a modem's
 *    reader, a host's) is held back, and a modem behind it with it;
 *  - and is refused with -2 (the sender keeps the event) when the task has
 *    no handler or waits in a receive, or comes to while the sender waits:
 *    such a task may be waiting for what that very sender would deliver
 *    next (the main task waits for an answer that the modem's reader finds
 *    behind the codes it is trying to deliver).
 * An exit of the task, or of the task the send is made from, ends such a
 * wait with -1.
 *
 * Subscriptions: at most 4096 event subscriptions exist at once (all tasks
 * together); tafe_task_subscribe_event refuses (-1) one beyond.
 *
 * Events: every tafe_event_alloc is counted live until its tafe_event_free.
 * A free of anything else (a double free, a wild pointer, an event the
 * framework holds) is counted as a bad free and otherwise ignored; a free of
 * null is ignored and not counted.  Frees that exit does count alike.
 *
 * Every function is safe to call from any thread.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/tafe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Destination of a send that goes to the event's subscriber. */
#define TAFE_DEST_SUBSCRIBER 0
/* Events a task's queue holds before a send waits or is refused (above). */
#define TAFE_QUEUE_MAX 4096

/* The task that sent the event, or -1 if it was never sent. */
int32_t tafe_event_sender(tafe_event_t *event);
/* 1 when the event was made as a reply to a request. */
int tafe_event_is_reply(tafe_event_t *event);
/* The identifier the task was created with, or -1. */
int32_t tafe_task_id(const tafe_task_t *task);

/* The entity identifier the task was created with, or -1 without a task. */
int32_t tafe_host_task_entity_id(int32_t task_id);
/* 1 while a task of that identifier runs. */
int tafe_host_task_running(int32_t task_id);
/* Events in the task's queue (0 without a task). */
size_t tafe_host_task_queued(int32_t task_id);
/* The task's event subscriptions, in the order made (a repeated one once);
 * how many there are, of which at most max are written to out. */
size_t tafe_host_task_subscriptions(int32_t task_id, uint32_t *out, size_t max);
/* The installed handler and its user data; 0, or -1 when none is installed. */
int tafe_host_task_handler(int32_t task_id, tafe_task_hdl_t *hdl, void **user_data);

/* Subscription modes of tafe_atmngr_subscribe_urc.  Mode 1: the code is
 * delivered when the modem sends it unsolicited.  Mode 4: also when a line
 * that begins with the prefix comes inside a command's response.  A prefix
 * is 1 to 63 characters; other modes and prefixes are refused (-1), and so
 * is a task object that is not initialised.  Subscribing the same prefix
 * for the same task and event again only sets the mode.  A task's code
 * subscriptions end when it exits. */
#define TAFE_URC_MODE_UNSOLICITED 1
#define TAFE_URC_MODE_ALSO_IN_RESPONSE 4

/* One code subscription made with tafe_atmngr_subscribe_urc. */
typedef struct tafe_urc_subscription {
    int32_t task_id;
    uint32_t event_id;
    int mode;
    char prefix[64];
} tafe_urc_subscription_t;
/* The code subscriptions in the order made; how many there are. */
size_t tafe_host_urc_subscriptions(tafe_urc_subscription_t *out, size_t max);
void tafe_host_urc_clear(void);

/* Events allocated and not yet freed. */
long tafe_host_live_events(void);
/* Frees of something that was not a live event (a double free, say); such a
 * free is counted and otherwise ignored. */
long tafe_host_bad_frees(void);

/* Called on the sender's thread for every accepted send, before the event is
 * queued, so data is valid during the call; is_reply is 1 for a send made
 * with tafe_task_send_ext_event.  Null clears it.  The observer must not
 * block on the task it observes. */
typedef void (*tafe_host_observer_t)(void *ctx, int32_t from_task, int32_t to_task,
                                     uint32_t event_id, const void *data, size_t len, int is_reply);
void tafe_host_set_observer(tafe_host_observer_t observer, void *ctx);

/* 0 once every queue is empty and no handler runs (a handler blocked in
 * tafe_task_recv_event runs); -2 after timeout_ms (0 or less: no wait). */
int tafe_host_wait_idle(int timeout_ms);

#ifdef __cplusplus
}
#endif
