/*
 * Sending the main task's answers.  A send that the framework refuses leaves
 * the event with the sender, so these free it then; the caller never holds
 * the event afterwards, sent or not.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>

#include "base/tafe.h"

/* A new event event_id with a copy of data, sent to dest_task_id.  0 when the
 * framework took it; -1 (logged) when none could be allocated, filled or sent. */
int32_t nwmngr_send_new_event(tafe_task_t *task, uint32_t event_id, const void *data, size_t len,
                              int32_t dest_task_id);

/* A reply to request with a copy of data, back to the request's sender.  The
 * reply keeps the identifier the framework gives it unless reply_id is set.
 * 0 when the framework took it; -1 (logged) otherwise. */
int32_t nwmngr_send_reply(tafe_task_t *task, tafe_event_t *request,
                          std::optional<uint32_t> reply_id, const void *data, size_t len);
