// Reading a registration answer's fields: numbers as the modem writes them,
// and which status values count as registered (3GPP TS 27.007: 1 home
// network, 5 roaming).
#pragma once

#include <limits.h>
#include <stdint.h>

#include <limits>

// field read as strtoul reads it in base 10, then kept in 32 bits: white
// space skipped, one sign (a minus negates, as unsigned), the digits up to
// the first other character, a value beyond unsigned long held at its
// largest.  A field without digits, or none at all, reads as 0.  Every
// registration code and read passes here, so it is done in place without
// the C library's locale-aware strtoul.
inline uint32_t nwmngr_reg_field_number(const char *field) {
    if (field == nullptr)
        return 0;
    const char *p = field;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // As many digits as always fit go in unchecked; only a longer number is
    // checked digit by digit.
    unsigned long value = 0;
    int digits = 0;
    for (; digits < std::numeric_limits<unsigned long>::digits10 && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        ++digits;
    }
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<unsigned long>(*p - '0');
        overflow = overflow || __builtin_mul_overflow(value, 10UL, &value) ||
                   __builtin_add_overflow(value, digit, &value);
    }
    if (overflow) {
        value = ULONG_MAX;
    } else if (negative) {
        value = 0UL - value;
    }
    return static_cast<uint32_t>(value);
}

// 1 when the status is registered (home or roaming), else 0; -1 (no code
// yet) is not registered.
inline int32_t nwmngr_is_registered(int32_t stat) {
    return stat == 1 || stat == 5 ? 1 : 0;
}
