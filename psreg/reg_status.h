// Reading a registration answer's fields: numbers as the modem writes them,
// and which status values count as registered (3GPP TS 27.007: 1 home
// network, 5 roaming).
#pragma once

#include <stdint.h>
#include <stdlib.h>

// Leading decimal digits of field (strtoul, base 10), kept in 32 bits; a field
// without digits, or none at all, reads as 0.
inline uint32_t nwmngr_reg_field_number(const char *field) {
    if (field == nullptr)
        return 0;
    return static_cast<uint32_t>(strtoul(field, nullptr, 10));
}

// 1 when the status is registered (home or roaming), else 0; -1 (no code
// yet) is not registered.
inline int32_t nwmngr_is_registered(int32_t stat) {
    return stat == 1 || stat == 5 ? 1 : 0;
}
