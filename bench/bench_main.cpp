// Benchmarks of the entity's hot paths.  Each reports time and heap
// allocations per operation; run them with scripts/run-benchmarks.sh.
#include <benchmark/benchmark.h>

#include "platform/log/log_host.h"

int main(int argc, char **argv) {
    // The entity logs on every path; formatting still happens, writing not.
    alog_set_output_enabled(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
