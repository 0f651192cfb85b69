#!/usr/bin/env bash
# Builds the benchmarks in a build of their own (gcc -O2) and runs them:
# time and heap allocations per operation for each of the entity's hot
# paths, the ratio to the baseline measured in the same binary where a
# benchmark has one (x_baseline), and the latency of a code from the modem
# to the listener on one core (NWMNGR_BENCH_CPU picks it).  Every run is
# pinned with taskset to two CPUs, NWMNGR_BENCH_CPUS or the last two this
# shell may use.  Not part of the tests; scripts/bench-instructions.sh
# counts the same paths in instructions and gives the report.  Extra
# arguments go to Google Benchmark, e.g.
#   scripts/run-benchmarks.sh --benchmark_filter=handover
# The results are also written as JSON to <build>/benchmarks*.json.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/bench-common.sh

build=${NWMNGR_BENCH_BUILD:-build-bench}
bench_configure "$build"
cmake --build "$build" --target nwmngr_bench nwmngr_bench_entity

cpus=$(bench_cpus)
echo "=== machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores," \
     "$(gcc -dumpfullversion 2>/dev/null | sed 's/^/gcc /'), on CPU $cpus"
echo "=== the entity alone, on a platform that costs nothing"
taskset -c "$cpus" "$build/bench/nwmngr_bench_entity" --benchmark_min_time=0.2 --benchmark_counters_tabular=false \
  --benchmark_out="$build/benchmarks_entity.json" --benchmark_out_format=json "$@"
echo "=== the entity on the host stand-ins"
taskset -c "$cpus" "$build/bench/nwmngr_bench" --benchmark_min_time=0.5 --benchmark_counters_tabular=false \
  --benchmark_out="$build/benchmarks.json" --benchmark_out_format=json "$@"
