// Which registration status values count as registered (3GPP TS 27.007:
// 1 home network, 5 roaming).  The fields are read with
// base/field_number.h.
#pragma once

#include <stdint.h>

// 1 when the status is registered (home or roaming), else 0; -1 (no code
// yet) is not registered.
inline int32_t nwmngr_is_registered(int32_t stat) {
    return stat == 1 || stat == 5 ? 1 : 0;
}
