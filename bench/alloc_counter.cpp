// glibc lets a program replace malloc, free, calloc and realloc; the
// replacements here count and then hand over to glibc's own allocator, so
// memory from any of the family can be freed by any other.
#include "bench/alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t size) noexcept;
void *__libc_calloc(size_t n, size_t size) noexcept;
void *__libc_realloc(void *p, size_t size) noexcept;
void *__libc_memalign(size_t alignment, size_t size) noexcept;
void __libc_free(void *p) noexcept;
}

namespace {
std::atomic<uint64_t> g_allocations{0};

void count() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

uint64_t nwmngr_bench_allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

extern "C" {

void *malloc(size_t size) noexcept {
    count();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) noexcept {
    count();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size) noexcept {
    count();
    return __libc_realloc(p, size);
}

void free(void *p) noexcept {
    __libc_free(p);
}

void *memalign(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) noexcept {
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    count();
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"
