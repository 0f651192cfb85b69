/*
 * What the entity needs of its host: the task and event framework, the
 * host's log tables, the property store and the Android log.  The library
 * defines none of these; they are bound at load time to whatever the host
 * process provides, so every declaration here must match the host's to the
 * byte.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tafe_event tafe_event_t; /* opaque */
typedef struct tafe_task tafe_task_t;

typedef int (*tafe_task_hdl_t)(tafe_task_t *task, tafe_event_t *event, void *user_data);
typedef int (*tafe_rx_cond_t)(tafe_event_t *event, const void *cond_data, size_t cond_len);

struct tafe_task {
    int (*set_hdl)(tafe_task_t *task, tafe_task_hdl_t hdl, void *user_data); /* may be null */
    void *impl;                                                              /* the framework's */
};

/* Creates the task under task_id and fills set_hdl and impl; 0, or -1. */
int tafe_task_init(tafe_task_t *task, int32_t entity_id, int32_t task_id);
/* Declares that the task takes events of event_id; 0, or -1. */
int tafe_task_subscribe_event(tafe_task_t *task, uint32_t event_id);
/* Returns once the task's handler can no longer run; 0, or -1. */
int tafe_task_exit(tafe_task_t *task);

/* Null request: a new event.  Else a reply to the request, which goes back
 * to the request's sender.  Null when none can be had. */
tafe_event_t *tafe_event_alloc(tafe_event_t *request);
void event_set_id(tafe_event_t *event, uint32_t id);
uint32_t event_get_id(tafe_event_t *event);
/* Copies len bytes; 0, or -1. */
int event_set_data(tafe_event_t *event, const void *data, size_t len);
/* The data's address (null when none) valid until the event is freed. */
void *event_get_data(tafe_event_t *event, size_t *len);

/* Negative: not sent, the caller still owns the event.  Otherwise the event
 * is the framework's. */
int tafe_task_send_event(tafe_task_t *task, tafe_event_t *event, int32_t dest_task_id);
/* Sends a reply to its request's sender; ownership as tafe_task_send_event. */
int tafe_task_send_ext_event(tafe_task_t *task, tafe_event_t *reply);
/* Blocks the task until one of its events meets cond; the caller owns it. */
tafe_event_t *tafe_task_recv_event(tafe_task_t *task, tafe_rx_cond_t cond, const void *cond_data,
                                   size_t cond_len);
/* Accepts an event whose identifier equals the uint32 of cond_data (length 4). */
int rx_cond_event_id(tafe_event_t *event, const void *cond_data, size_t cond_len);
void tafe_event_free(tafe_event_t *event);

/* Each unsolicited code that begins with prefix reaches the task as an
 * event of event_id; mode 1 or 4. */
int tafe_atmngr_subscribe_urc(tafe_task_t *task, const char *prefix, uint32_t event_id, int mode);

/* Host data for the log macro. */
extern int android_log_prio[];         /* [1] error level, [8] debug level */
extern const char *android_log_tag[2]; /* [0] in the host process, [1] elsewhere */
extern pid_t kel_pid;                  /* the host process's id */

/* Android platform calls. */
#define PROPERTY_VALUE_MAX 92
int property_get(const char *key, char *value, const char *default_value);
int __android_log_print(int prio, const char *tag, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}

/* The device is LP64 (AArch64); the host's task object is two pointers. */
static_assert(sizeof(tafe_task_t) == 16, "tafe_task_t is 16 bytes");
static_assert(offsetof(tafe_task_t, set_hdl) == 0, "set_hdl at 0");
static_assert(offsetof(tafe_task_t, impl) == 8, "impl at 8");
#endif
