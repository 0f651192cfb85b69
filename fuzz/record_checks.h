// What every record the entity sends must satisfy whatever it was fed: the
// exact length, zero-terminated texts inside their fields, values inside
// their ranges.  Used by the fuzzers and the soak test as their oracle.
#pragma once

#include <cstddef>
#include <cstdint>

// Null when the event the entity sent is sound, else what is wrong with it.
// event_id is the identifier as it arrives (the reply to 801 and 802 keeps
// the request's).
const char *nwmngr_record_fault(uint32_t event_id, const uint8_t *data, size_t len);
