// Reads the frequency and the information elements out of the supplicant's
// "BSS <bssid>" reply, e.g.
//
//   id=0\nbssid=02:00:00:00:01:00\nfreq=2412\nbeacon_int=100\n
//   capabilities=0x0411\nlevel=-45\nie=000474657374010882848b96...\n
//   flags=[ESS]\nssid=test\n
//
// Each key counts at its first occurrence anywhere in the text.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "base/hex_digit.h"
#include "base/nwmngr_log.h"
#include "supplicant/control_client.h"

namespace {

constexpr size_t kIeStrSize = 2048; // hexadecimal digits and their zero
constexpr size_t kIeMaxDigits = kIeStrSize - 1;
static_assert(kIeMaxDigits / 2 < WSL_IE_SIZE, "the decoded bytes fit the caller's buffer");

// As "%d" reads a number (white space, sign, digits); false when none
// follows.  Out-of-range values are clamped rather than left undefined.
bool read_decimal(const char *text, int32_t *out) {
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (end == text)
        return false;
    if (value > INT32_MAX) {
        value = INT32_MAX;
    } else if (value < INT32_MIN) {
        value = INT32_MIN;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

} // namespace

int32_t nwmngr_wsl_parse_wpa_info(const char *reply, int32_t *freq, uint8_t ie[WSL_IE_SIZE],
                                  int32_t *ie_len) {
    constexpr std::string_view kFreqKey = "freq=";
    constexpr std::string_view kIeKey = "ie=";

    const char *freq_at = strstr(reply, kFreqKey.data());
    if (freq_at == nullptr) {
        NWMNGR_LOGE("not found freq=");
        return -1;
    }
    read_decimal(freq_at + kFreqKey.size(), freq);

    const char *ie_at = strstr(reply, kIeKey.data());
    if (ie_at == nullptr) {
        NWMNGR_LOGE("not found ie=");
        return -1;
    }
    const char *digits = ie_at + kIeKey.size();
    char ie_str[kIeStrSize];
    memset(ie_str, 0, sizeof(ie_str));
    size_t n_digits = 0;
    while (n_digits < kIeMaxDigits && hex_digit_value(digits[n_digits]) >= 0) {
        ie_str[n_digits] = digits[n_digits];
        n_digits++;
    }
    NWMNGR_LOGD("ie_str = %s\n", ie_str);

    size_t n_bytes = n_digits / 2; // an odd last digit has no partner
    for (size_t i = 0; i < n_bytes; i++) {
        ie[i] = static_cast<uint8_t>(hex_digit_value(ie_str[2 * i]) << 4 |
                                     hex_digit_value(ie_str[2 * i + 1]));
    }
    *ie_len = static_cast<int32_t>(n_bytes);
    return 0;
}
