// Heap allocations of the whole process (every thread), counted by the
// malloc family that this benchmark binary puts in front of glibc's.
// operator new reaches malloc, so C++ allocations are counted as well.
#pragma once

#include <cstdint>

uint64_t nwmngr_bench_allocations();
