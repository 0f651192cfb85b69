// The element walk on any bytes and any count up to them, for a plain
// element and for an extension element (255 and its extension identifier):
// it never reads past the count it is given and only returns a whole
// element.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/element_checks.h"
#include "fuzz/fuzz_env.h"
#include "supplicant/control_client.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz_wsl_find_ie: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nwmngr_fuzz_env_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t eid = in.ConsumeIntegral<uint8_t>();
    const bool short_count = in.ConsumeBool();
    // Exactly the bytes given, so a read past the count leaves the block.
    const std::vector<uint8_t> ies = in.ConsumeRemainingBytes<uint8_t>();
    int32_t len = static_cast<int32_t>(ies.size());
    if (short_count && len > 0)
        len = static_cast<int32_t>(ies[0]) % (len + 1);

    const uint8_t *bytes = ies.empty() ? nullptr : ies.data();

    const uint8_t *found = nwmngr_wsl_find_ie(bytes, len, eid);
    if (found != nullptr && !nwmngr_fuzz_whole_element(bytes, len, found, eid))
        fail("an element outside the given bytes");
    // The same byte as an extension identifier: element 255 with room for
    // that identifier, which it holds.
    const uint8_t *ext = nwmngr_wsl_find_ext_ie(bytes, len, eid);
    if (ext != nullptr && !nwmngr_fuzz_whole_ext_element(bytes, len, ext, eid))
        fail("an extension element outside the given bytes or of another identifier");
    // A negative count finds nothing and reads nothing.
    if (nwmngr_wsl_find_ie(bytes, -len - 1, eid) != nullptr ||
        nwmngr_wsl_find_ext_ie(bytes, -len - 1, eid) != nullptr)
        fail("an element found in a negative count");
    return 0;
}
