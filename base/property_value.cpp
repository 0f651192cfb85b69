// Property values as the entity reads them: fixed buffers, numbers clamped
// to 32 bits instead of wrapping.
#include "base/property_value.h"

#include <algorithm>
#include <limits>

#include "base/hex_digit.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Where accumulating digits stops: one past the largest int32_t, enough to
// clamp either sign and far from int64_t's own overflow.
constexpr int64_t kBeyond = int64_t{std::numeric_limits<int32_t>::max()} + 1;

int32_t clamp_to_int32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

nwmngr_property_value nwmngr_read_property(const char *key, const char *default_value) {
    nwmngr_property_value value{};
    property_get(key, value.text, default_value);
    value.text[PROPERTY_VALUE_MAX - 1] = '\0';
    return value;
}

bool nwmngr_parse_decimal(const char *text, int32_t *out) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (!is_digit(*text))
        return false;

    int64_t magnitude = 0;
    for (; is_digit(*text); ++text)
        magnitude = std::min(magnitude * 10 + (*text - '0'), kBeyond);
    *out = clamp_to_int32(negative ? -magnitude : magnitude);
    return true;
}

int32_t nwmngr_parse_hex_after_prefix(const char *text) {
    int64_t v = 0;
    for (text += 2; hex_digit_value(*text) >= 0; ++text)
        v = std::min(v * 16 + hex_digit_value(*text), kBeyond);
    return clamp_to_int32(v);
}

int32_t nwmngr_property_flag(const char *key) {
    const nwmngr_property_value value = nwmngr_read_property(key, "0");
    int32_t flag = 0;
    nwmngr_parse_decimal(value.text, &flag);
    return flag;
}
