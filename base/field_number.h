// The one reader of a number in a modem's answer field: the registration
// codes, the registration read (802) and the cell-information steps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

// The reading itself, for both forms of a field below: at(i) is the field's
// character i, and '\0' from the field's end on.
template <class CharAt> constexpr uint32_t nwmngr_field_number_at(const CharAt &at) {
    // Modems write one or two digits alone: those are read at once.
    const auto digit = [](char c) {
        return static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    };
    if (const unsigned first = digit(at(0)); first <= 9) {
        const unsigned second = digit(at(1));
        if (second > 9)
            return first;
        if (digit(at(2)) > 9)
            return first * 10 + second;
    }
    size_t i = 0;
    while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r'))
        ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-')
        negative = at(i++) == '-';
    // Once past 32 bits no further digit can bring the number back, so the
    // reading stops there, far below 64 bits' own limit.
    uint64_t value = 0;
    for (char c = at(i); c >= '0' && c <= '9' && value <= UINT32_MAX; c = at(++i))
        value = value * 10 + static_cast<uint64_t>(c - '0');
    constexpr uint64_t kMostNegative = uint64_t{1} << 31;
    if (value > (negative ? kMostNegative : uint64_t{UINT32_MAX}))
        return UINT32_MAX;
    return static_cast<uint32_t>(negative ? 0 - value : value);
}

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
    return nwmngr_field_number_at([field](size_t i) { return field[i]; });
}

// The same for a field seen as a view into a longer text, read as if a zero
// followed it: what the text holds after the field is never read, so a
// field that ends at a line break does not run on into the next line.
inline uint32_t nwmngr_field_number(std::string_view field) {
    return nwmngr_field_number_at([field](size_t i) { return i < field.size() ? field[i] : '\0'; });
}
