// An exported word that one task writes while another reads it (g_opid):
// read and written whole, with no ordering.  std::atomic_ref says the same,
// but libc++ has it only from version 19 on (Debian's is 14, and so are
// many a platform tree's), so the library uses the compilers' builtins that
// it is made of.
#pragma once

#include <stdint.h>

// The builtin writes through word, which clang-tidy does not see.
// NOLINTNEXTLINE(readability-non-const-parameter)
inline void nwmngr_store_relaxed(int32_t *word, int32_t value) {
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

inline int32_t nwmngr_load_relaxed(const int32_t *word) {
    return __atomic_load_n(word, __ATOMIC_RELAXED);
}
