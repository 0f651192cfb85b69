// A platform that costs next to nothing, linked in place of the stand-ins
// to measure the entity alone: whatever a run costs beyond it is the
// entity's own.  Events come from a few fixed slots; a send drops the event
// at once, except that an AT command request (101) is answered, on the next
// receive, with the answer set here; properties are a short table
// (property_set as the stand-in's); the log writes nothing.  One thread.
#pragma once

#include <stddef.h>

namespace null_platform {

// The payload of the event 102 that answers every AT command request; the
// bytes are used where they are, so they must outlive the runs.
void set_answer(const void *data, size_t len);
// Events allocated and not yet freed.
long live_events();

} // namespace null_platform
