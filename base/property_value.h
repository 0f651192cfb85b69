// Reading the device's system properties and the numbers in their values:
// the one way every layer of the entity looks a setting up.
#pragma once

#include <stdint.h>

#include "base/tafe.h"

// A property value with its zero; the store never hands out more.
struct nwmngr_property_value {
    char text[PROPERTY_VALUE_MAX];
};

// The key's value, or default_value when the key is unset.
nwmngr_property_value nwmngr_read_property(const char *key, const char *default_value);

// "  -12abc" gives -12: leading white space skipped, one sign, digits up to
// the first other character.  False when no digit follows, and *out is then
// left as it was.  A value too large for 32 bits stays at the nearest limit.
// text is a property value, ended by its zero.
bool nwmngr_parse_decimal(const char *text, int32_t *out);

// "0x1A" gives 26: the hexadecimal digits after a two-character prefix that
// the caller has checked; "0x" alone is 0.  Clamped like the decimal reader.
int32_t nwmngr_parse_hex_after_prefix(const char *text);

// A flag property: the leading decimal number of its value, 0 when it is
// unset or has none.  Nonzero means on.
int32_t nwmngr_property_flag(const char *key);
