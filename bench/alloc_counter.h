// Heap allocations of the whole process (every thread), counted by the
// malloc family that this benchmark binary puts in front of glibc's.
// operator new reaches malloc, so C++ allocations are counted as well.
#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

uint64_t nwmngr_bench_allocations();

// Counts the allocations made between its construction and report(), and
// reports them per iteration as the counter "allocs/op".
class AllocationsPerOp {
  public:
    AllocationsPerOp() : start_(nwmngr_bench_allocations()) {}
    void report(benchmark::State &state) const {
        state.counters["allocs/op"] =
            benchmark::Counter(static_cast<double>(nwmngr_bench_allocations() - start_),
                               benchmark::Counter::kAvgIterations);
    }

  private:
    uint64_t start_;
};
