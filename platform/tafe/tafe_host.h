/*
 * Host-only side of the framework stand-in: what the host tool, the peer
 * stand-ins and the tests need beyond the entity's interface (entity/tafe.h).
 *
 * Delivery rules of this stand-in:
 *  - tafe_task_send_event to a named task delivers to that task whatever it
 *    subscribed; a subscription names the events that a send addressed to
 *    TAFE_DEST_SUBSCRIBER reaches it with (the first task that subscribed
 *    the identifier gets it).
 *  - A reply made with tafe_event_alloc(request) goes back to the task that
 *    sent the request and carries the request's identifier until one is set.
 *  - A send to a task that does not exist or no longer runs is refused with
 *    -1 and the sender keeps the event.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "entity/tafe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Destination of a send that goes to the event's subscriber. */
#define TAFE_DEST_SUBSCRIBER 0

/* The task that sent the event, or -1 if it was never sent. */
int32_t tafe_event_sender(tafe_event_t *event);
/* 1 when the event was made as a reply to a request. */
int tafe_event_is_reply(tafe_event_t *event);
/* The identifier the task was created with, or -1. */
int32_t tafe_task_id(const tafe_task_t *task);

/* 1 while a task of that identifier runs. */
int tafe_host_task_running(int32_t task_id);
/* The task's event subscriptions, in the order made; how many there are. */
size_t tafe_host_task_subscriptions(int32_t task_id, uint32_t *out, size_t max);
/* The installed handler and its user data; 0, or -1 when none is installed. */
int tafe_host_task_handler(int32_t task_id, tafe_task_hdl_t *hdl, void **user_data);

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

/* Called on the sender's thread for every accepted send, before delivery. */
typedef void (*tafe_host_observer_t)(void *ctx, int32_t from_task, int32_t to_task, uint32_t event_id,
                                     const void *data, size_t len, int is_reply);
void tafe_host_set_observer(tafe_host_observer_t observer, void *ctx);

/* 0 once every queue is empty and no handler runs; -2 after timeout_ms. */
int tafe_host_wait_idle(int timeout_ms);

#ifdef __cplusplus
}
#endif
