// The supplicant reply parser on any reply text, as the exchange hands it
// over (at most 4095 bytes and a zero), followed by the element searches the
// probe makes on what it decoded, the extension elements' (HE and EHT
// Capabilities) among them.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/element_checks.h"
#include "fuzz/fuzz_env.h"
#include "supplicant/control_client.h"

namespace {

constexpr size_t kReplyMax = 4095;
constexpr size_t kIeBufferSize = 1024;

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_wsl_parse: %s\n", what);
    abort();
}

void check_find(const std::vector<uint8_t> &ie, int32_t len, uint8_t eid) {
    const uint8_t *found = nwmngr_wsl_find_ie(ie.data(), len, eid);
    if (found == nullptr)
        return;
    if (!nwmngr_fuzz_whole_element(ie.data(), len, found, eid))
        fail("an element found outside the decoded bytes");
}

void check_find_ext(const std::vector<uint8_t> &ie, int32_t len, uint8_t ext_id) {
    const uint8_t *found = nwmngr_wsl_find_ext_ie(ie.data(), len, ext_id);
    if (found == nullptr)
        return;
    if (!nwmngr_fuzz_whole_ext_element(ie.data(), len, found, ext_id))
        fail("an extension element found outside the decoded bytes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nwmngr_fuzz_env_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly the reply and its zero: a read past the zero leaves the block.
    const size_t n = size < kReplyMax ? size : kReplyMax;
    std::vector<char> reply(data, data + n);
    reply.push_back('\0');

    // Exactly the probe's buffer, so a decode past 1023 bytes shows.
    std::vector<uint8_t> ie(kIeBufferSize, 0);
    int32_t freq = 0;
    int32_t ie_len = -7;
    const int32_t ret = nwmngr_wsl_parse_wpa_info(reply.data(), &freq, ie.data(), &ie_len);
    if (ret != 0) {
        if (ret != -1)
            fail("parse returned something other than 0 or -1");
        return 0;
    }
    if (ie_len < 0 || ie_len > static_cast<int32_t>(kIeBufferSize) - 1)
        fail("decoded length outside 0..1023");
    for (uint8_t eid : {uint8_t{42}, uint8_t{45}, uint8_t{191}, uint8_t{0}, uint8_t{255}})
        check_find(ie, ie_len, eid);
    for (uint8_t ext_id : {uint8_t{35}, uint8_t{108}, uint8_t{0}, uint8_t{255}})
        check_find_ext(ie, ie_len, ext_id);
    return 0;
}
