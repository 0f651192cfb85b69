// The element walk on any bytes and any count up to them: it never reads
// past the count it is given and only returns a whole element.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_env.h"
#include "supplicant/probe.h"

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

    const uint8_t *found = nwmngr_wsl_find_ie(ies.empty() ? nullptr : ies.data(), len, eid);
    if (found != nullptr) {
        const ptrdiff_t at = found - ies.data();
        if (at < 0 || at + 2 > len || found[0] != eid || at + 2 + found[1] > len) {
            fprintf(stderr, "fuzz_wsl_find_ie: an element outside the given bytes\n");
            abort();
        }
    }
    // A negative count finds nothing and reads nothing.
    if (nwmngr_wsl_find_ie(ies.empty() ? nullptr : ies.data(), -len - 1, eid) != nullptr)
        abort();
    return 0;
}
