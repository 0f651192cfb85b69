// The one reader of a number in a modem's answer field: the registration
// codes, the registration read (802) and the cell-information steps.
#pragma once

#include <stdint.h>

// The field's leading decimal number as strtoul reads it in base 10 (white
// space, one sign, the digits up to the first other character; no digits
// read as 0), as a 32-bit word: a number from -2147483648 to 4294967295
// reads as the word that holds it (-1 as 0xFFFFFFFF, as strtoul gives).
// Any other saturates to 0xFFFFFFFF rather than wrap into a small value
// such as a registered status: "4294967297" is not 1, nor "-4294967291" 5.
// A null field reads as 0.  Every registration code and read passes here,
// so it is done in place without the C library's locale-aware strtoul.
inline uint32_t nwmngr_field_number(const char *field) {
    if (field == nullptr)
        return 0;
    // Modems write one or two digits alone: those are read at once.
    const auto digit = [](char c) {
        return static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    };
    if (const unsigned first = digit(field[0]); first <= 9) {
        const unsigned second = digit(field[1]);
        if (second > 9)
            return first;
        if (digit(field[2]) > 9)
            return first * 10 + second;
    }
    const char *p = field;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Once past 32 bits no further digit can bring the number back, so the
    // reading stops there, far below 64 bits' own limit.
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9' && value <= UINT32_MAX; ++p)
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    constexpr uint64_t kMostNegative = uint64_t{1} << 31;
    if (value > (negative ? kMostNegative : uint64_t{UINT32_MAX}))
        return UINT32_MAX;
    return static_cast<uint32_t>(negative ? 0 - value : value);
}
