#!/usr/bin/env bash
# The benchmark report: counts the hot paths' instructions under callgrind
# (Debian's valgrind), which a busy or a different machine does not
# disturb, times the same probes with Google Benchmark pinned to two CPUs
# (taskset), and prints the figures per line and per form of the corpus,
# the ratios to the baselines run in the same binary, the entity's own
# instructions per registration code apart from its calls into the
# platform, and the hot-path goals, met or not.  The last part of the
# output is the README's benchmark block; scripts/bench_report.py makes it.
# Not part of the tests.
#
#   scripts/bench-instructions.sh                  # the report
#   scripts/bench-instructions.sh --update-readme  # and rewrite the README's block
#   scripts/bench-instructions.sh --slowed         # the check: a build whose every
#                                                  # path does more work misses every goal
#   scripts/bench-instructions.sh --probe=read_802 # some probes' instructions only
#
# Builds the benchmarks in a build of their own (gcc -O2): build-bench, or
# build-bench-slowed with --slowed (NWMNGR_BENCH_BUILD picks another).
# NWMNGR_BENCH_OPS: operations per probe under callgrind (default 2000).
# NWMNGR_BENCH_RUNS: runs of the stand-ins' program, whose threads hand
# events to one another, so that its counts move a little with the order
# they run in (default 5; each figure is given as min, median and max).
# NWMNGR_BENCH_CPUS: the two CPUs of the timed runs (default the last two
# this shell may use).  NWMNGR_BENCH_TIMES=0 leaves the timed runs out.
# Everything measured stays in <build>/instructions/.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
. scripts/bench-common.sh

readme=
slowed=
args=()
for a in "$@"; do
  case $a in
    --update-readme) readme=README.md ;;
    --slowed) slowed=1 ;;
    *) args+=("$a") ;;
  esac
done

if [ -n "$slowed" ]; then
  build=${NWMNGR_BENCH_BUILD:-build-bench-slowed}
else
  build=${NWMNGR_BENCH_BUILD:-build-bench}
fi
ops=${NWMNGR_BENCH_OPS:-2000}
runs=${NWMNGR_BENCH_RUNS:-5}
timed=${NWMNGR_BENCH_TIMES:-1}
if [ "${#args[@]}" -gt 0 ]; then
  timed=0
  [ -z "$readme" ] || { echo "bench-instructions: --update-readme needs every probe" >&2; exit 2; }
fi
if [ -n "$slowed" ] && [ -n "$readme" ]; then
  echo "bench-instructions: the slowed build's figures never go into the README" >&2
  exit 2
fi
command -v valgrind >/dev/null || scripts/setup.sh
load=$(cut -d' ' -f1 /proc/loadavg)
slowed_option=OFF
[ -n "$slowed" ] && slowed_option=ON
bench_configure "$build" -DNWMNGR_BENCH_SLOWED="$slowed_option"
cmake --build "$build" --target nwmngr_bench nwmngr_bench_entity >/dev/null

out="$build/instructions"
rm -rf "$out"
mkdir -p "$out"
measure() { # program, run
  local program=$1 run=$2
  valgrind --tool=callgrind --fair-sched=yes --callgrind-out-file="$out/$program.$run.cg" \
    "$build/bench/$program" --instructions="$ops" "${args[@]}" \
    >"$out/$program.$run.probes" 2>"$out/$program.$run.log" || {
    echo "$program failed under callgrind, see $out/$program.$run.log" >&2
    exit 1
  }
}
measure nwmngr_bench_entity 1
for run in $(seq 1 "$runs"); do
  measure nwmngr_bench "$run"
done
"$build/bench/nwmngr_bench_entity" --list-forms >"$out/forms"

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1) ($(nproc) cores),"
machine+=" $(gcc -dumpfullversion 2>/dev/null | sed 's/^/gcc /'), $(valgrind --version)"
echo "=== machine: $machine, load average $load"

if [ "${#args[@]}" -gt 0 ]; then
  # Some probes only: each one's instructions per operation (the median of
  # the runs) and allocations, without the report's sums and goals.
  exec python3 scripts/bench_report.py --dir "$out" --raw
fi

cpus=$(bench_cpus)
if [ "$timed" != 0 ]; then
  # The slowed build's extra work takes tens of microseconds a call in the timed
  # runs, where the latency's goal is in microseconds (bench/slowed_paths.cpp).
  [ -n "$slowed" ] && export NWMNGR_BENCH_DRAG=${NWMNGR_BENCH_DRAG_TIMED:-200000}
  # Every probe of the entity three times, the stand-ins' five times (their
  # threads' times vary most); the latency benchmark pins itself to the
  # last of the two CPUs.
  taskset -c "$cpus" "$build/bench/nwmngr_bench_entity" --benchmark_min_time=0.05 \
    --benchmark_repetitions=3 --benchmark_out="$out/times_entity.json" \
    --benchmark_out_format=json >"$out/times_entity.txt"
  taskset -c "$cpus" "$build/bench/nwmngr_bench" --benchmark_min_time=0.1 \
    --benchmark_repetitions=5 --benchmark_out="$out/times.json" \
    --benchmark_out_format=json >"$out/times.txt"
fi

report=(--dir "$out" --root . --machine "$machine" --cpus "$cpus" --load "$load")
[ -n "$readme" ] && report+=(--readme "$readme")
[ -n "$slowed" ] && report+=(--expect-missed)
python3 scripts/bench_report.py "${report[@]}"
