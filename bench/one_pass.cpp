/*
 * Looks up each byte's kind in a table built at compile time and notes where fields start. The
 * first field is the text before any separator, so "+CGREG: 1,5" gives three: "+CGREG", " 1" and
 * "5".
 */
#include "bench/one_pass.h"

#include <array>
#include <stdint.h>

namespace {

enum : uint8_t {
    plain,
    separator,
    end
};

constexpr std::array<uint8_t, 256> kKinds = [] {
    std::array<uint8_t, 256> k{};
    k[':'] = separator;
    k[','] = separator;
    k['\0'] = end;
    return k;
}();

} // namespace

size_t one_pass_split(const char *text, const char **fields, size_t max) {
    size_t n = 0;
    if (max > 0)
        fields[n++] = text;
    const char *p = text;
    for (;;) {
        // A table lookup per byte: the least a byte-at-a-time pass can do.
        while (kKinds[static_cast<uint8_t>(*p)] == plain)
            ++p;
        if (*p == '\0')
            return n;
        ++p;
        if (n < max)
            fields[n++] = p;
    }
}
