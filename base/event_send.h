// Making and sending events.  The framework takes an event that it accepts
// for sending; one that it refuses stays with the sender, whose owner then
// frees it.  The first four are the steps; the last two put them together
// for a send whose every failure is logged the same way.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>

#include "base/event_ptr.h"
#include "base/tafe.h"

// A new event event_id without data, or null.
event_ptr nwmngr_event_new(uint32_t event_id);

// A reply to request, or null.  It keeps the identifier the framework gives
// it unless reply_id is set.
event_ptr nwmngr_event_reply_to(tafe_event_t *request, std::optional<uint32_t> reply_id);

// Sends event to dest_task_id / a reply back to its request's sender, with
// the framework's result.  Not negative: the framework has the event and
// the owner is empty.  Negative: the owner still holds it.
int nwmngr_event_send(tafe_task_t *task, event_ptr &event, int32_t dest_task_id);
int nwmngr_event_send_reply(tafe_task_t *task, event_ptr &reply);

// A new event event_id with a copy of data, sent to dest_task_id.  0 when the
// framework took it; -1 (logged) when none could be allocated, filled or sent.
int32_t nwmngr_send_new_event(tafe_task_t *task, uint32_t event_id, const void *data, size_t len,
                              int32_t dest_task_id);

// A reply to request with a copy of data, back to the request's sender; the
// identifier as in nwmngr_event_reply_to.  0 when the framework took it; -1
// (logged) otherwise.
int32_t nwmngr_send_reply(tafe_task_t *task, tafe_event_t *request,
                          std::optional<uint32_t> reply_id, const void *data, size_t len);
