// What an element the probe's walk returns must be, whatever bytes it
// walked: a whole element inside the count it was given, of the identifier
// asked for.  Shared by the fuzzers of the walk and of the reply parser.
#pragma once

#include <cstddef>
#include <cstdint>

// found is a whole element with identifier eid within ies[0..len).
inline bool nwmngr_fuzz_whole_element(const uint8_t *ies, int32_t len, const uint8_t *found,
                                      uint8_t eid) {
    const ptrdiff_t at = found - ies;
    return at >= 0 && at + 2 <= len && found[0] == eid && at + 2 + found[1] <= len;
}

// found is a whole extension element (255) within ies[0..len), with room for
// its extension identifier, which is ext_id.
inline bool nwmngr_fuzz_whole_ext_element(const uint8_t *ies, int32_t len, const uint8_t *found,
                                          uint8_t ext_id) {
    return nwmngr_fuzz_whole_element(ies, len, found, 255) && found[1] >= 1 && found[2] == ext_id;
}
