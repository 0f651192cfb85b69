// The library's one owner of a framework event.  Whoever holds an event
// holds it in an event_ptr, so that every way out of a function frees it;
// a function that only reads an event takes a plain tafe_event_t *.  An
// event leaves its owner only by release(), when the framework accepts it
// (event_send.h) or a command carries it on (cellinfo/trigger_tokens.h).
#pragma once

#include <memory>

#include "base/tafe.h"

struct event_free {
    void operator()(tafe_event_t *event) const { tafe_event_free(event); }
};
using event_ptr = std::unique_ptr<tafe_event_t, event_free>;
