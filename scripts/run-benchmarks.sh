#!/usr/bin/env bash
# Builds the benchmarks in a release build of their own and runs them: time
# and heap allocations per operation for each of the entity's hot paths.
# Not part of the tests.  Extra arguments go to Google Benchmark, e.g.
#   scripts/run-benchmarks.sh --benchmark_filter=split
# The results are also written as JSON to <build>/benchmarks.json.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${NWMNGR_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNWMNGR_BUILD_BENCHMARKS=ON \
      -DNWMNGR_BUILD_TESTS=OFF -DNWMNGR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target nwmngr_bench

echo "=== machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores"
"$build/bench/nwmngr_bench" --benchmark_min_time=0.5 --benchmark_counters_tabular=true \
  --benchmark_out="$build/benchmarks.json" --benchmark_out_format=json "$@"
