// The library's one owner of a framework event (the tests hold theirs in it
// too).  Whoever holds an event holds it in an event_ptr, so that every way
// out of a function frees it; a function that only reads an event takes a
// plain tafe_event_t *.  An event leaves its owner only when the framework
// accepts it for sending (event_send.h releases it then), or moves to
// another event_ptr: a cell-information trigger into the token table
// (cellinfo/trigger_tokens.h) while its command is outstanding.
#pragma once

#include <memory>

#include "base/tafe.h"

struct event_free {
    void operator()(tafe_event_t *event) const { tafe_event_free(event); }
};
using event_ptr = std::unique_ptr<tafe_event_t, event_free>;
