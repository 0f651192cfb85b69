#!/usr/bin/env bash
# Counts the instructions of the hot paths under callgrind (Debian's
# valgrind), which a busy or a different machine does not disturb, and
# prints them per operation with their ratios to the baselines measured in
# the same binary, and the figures the hot-path goals are checked by.  Not
# part of the tests.  Builds the benchmarks in a build of their own (gcc
# -O2); NWMNGR_BENCH_BUILD picks it, NWMNGR_BENCH_OPS the operations per
# probe (default 2000).  The entity alone runs on one thread and counts the
# same every time; where threads hand events to one another the count moves
# a little with the order they run in, so the stand-ins' program runs
# NWMNGR_BENCH_RUNS times (default 3) and each figure is the median.  Extra
# arguments go to both benchmark programs, e.g.
#   scripts/bench-instructions.sh --probe=read_802
# The raw figures stay in <build>/instructions/.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."

build=${NWMNGR_BENCH_BUILD:-build-bench}
ops=${NWMNGR_BENCH_OPS:-2000}
runs=${NWMNGR_BENCH_RUNS:-3}
command -v valgrind >/dev/null || scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNWMNGR_BUILD_BENCHMARKS=ON \
      -DNWMNGR_BUILD_TESTS=OFF -DNWMNGR_BUILD_TOOLS=OFF >/dev/null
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
args=("$@")
measure nwmngr_bench_entity 1
for run in $(seq 1 "$runs"); do
  measure nwmngr_bench "$run"
done

echo "=== machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores," \
     "$(gcc -dumpfullversion 2>/dev/null | sed 's/^/gcc /'), $(valgrind --version)"
echo "=== instructions per operation (every thread), heap allocations per operation"

# Each dump names its probe (one dump per probe and run); each probe line
# gives its operations and allocations (those of the first run are kept).
for dump in "$out"/*.cg.*; do
  awk '/^desc: Trigger: Client Request: / { sub(/^desc: Trigger: Client Request: /, ""); name = $0 }
       /^summary: / { print "cost", name, $2 }' "$dump"
done | cat - "$out"/nwmngr_bench_entity.1.probes "$out"/nwmngr_bench.1.probes | awk '
  $1 == "cost"  { costs[$2] = costs[$2] " " $3 }
  $1 == "probe" { ops[$2] = $4; allocs[$2] = $6; base[$2] = $8; order[++n] = $2 }
  # The median of the runs'"'"' counts.
  function median(list,    v, k, i, j, t) {
    k = split(list, v, " ")
    for (i = 2; i <= k; i++)
      for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return v[int((k + 1) / 2)]
  }
  END { for (p in costs) ir[p] = median(costs[p]) }
  function per(p)   { return (p in ir && ops[p] > 0) ? ir[p] / ops[p] : -1 }
  function aper(p)  { return ops[p] > 0 ? allocs[p] / ops[p] : -1 }
  function verdict(ok) { return ok ? "met" : "NOT met" }
  END {
    # A probe that ran without a count (a dump missing or unread) would
    # leave its figures and goal out, not fail: say so and stop.
    missing = 0
    for (i = 1; i <= n; i++)
      if (!(order[i] in ir)) { printf "no callgrind count for probe %s\n", order[i] > "/dev/stderr"; missing++ }
    if (n == 0 || missing > 0) {
      printf "bench-instructions: %d probes ran, %d without a count\n", n, missing > "/dev/stderr"
      exit 1
    }
    # Parsers against the baseline on each line, and over the corpus (the
    # ratio of the sums: every line weighs what it costs).
    for (pass = 1; pass <= 2; pass++) {
      prefix = pass == 1 ? "code_steps/" : "read_802/"
      if (pass == 1)
        printf "\n%-40s %12s %12s %8s\n", "code path per line (copy, split, status)", "instr", "baseline", "x"
      else
        printf "\n%-40s %12s %12s %8s %12s %8s\n", "802 read per answer", "whole", "baseline", "x", "answer part", "x"
      sum = 0; bsum = 0; psum = 0
      for (i = 1; i <= n; i++) {
        p = order[i]
        if (index(p, prefix) != 1 || per(p) < 0) continue
        b = base[p]; line = substr(p, length(prefix) + 1)
        if (pass == 1) {
          printf "  %-38s %12.0f %12.0f %8.2f\n", line, per(p), per(b), per(p) / per(b)
        } else {
          part = per(p) - per("read_802_bad_answer")
          printf "  %-38s %12.0f %12.0f %8.2f %12.0f %8.2f\n", line, per(p), per(b), per(p) / per(b), part, part / per(b)
          psum += part
        }
        sum += per(p); bsum += per(b)
      }
      if (bsum == 0) continue
      if (pass == 1) {
        code_ratio = sum / bsum
        printf "  %-38s %12.0f %12.0f %8.2f\n", "(all lines)", sum, bsum, code_ratio
      } else {
        read_ratio = psum / bsum
        printf "  %-38s %12.0f %12.0f %8.2f %12.0f %8.2f\n", "(all answers)", sum, bsum, sum / bsum, psum, read_ratio
        printf "  the same read with an answer of the wrong length: %.0f\n", per("read_802_bad_answer")
      }
    }

    entity = per("code_in_entity"); standins = per("code_with_standins")
    if (entity >= 0 || standins >= 0)
      printf "\n%-52s %12s %10s\n", "per registration code (two events 803)", "instr", "allocs"
    if (entity >= 0)
      printf "  %-50s %12.0f %10.2f\n", "the entity alone (platform that costs nothing)", entity, aper("code_in_entity")
    if (standins >= 0)
      printf "  %-50s %12.0f %10.2f\n", "through nwmngr_task_hdl with the stand-ins", standins, aper("code_with_standins")
    if (entity >= 0 && standins >= 0)
      printf "  %-50s %12.0f %10.2f\n", "of which the stand-ins", standins - entity, aper("code_with_standins") - aper("code_in_entity")

    split("log_line property_get event_life handover_framework handover_mutex_condvar", pieces, " ")
    header = 0
    for (k = 1; k in pieces; k++) {
      if (per(pieces[k]) < 0) continue
      if (!header++) printf "\n%-52s %12s %10s\n", "stand-in pieces", "instr", "allocs"
      printf "  %-50s %12.0f %10.2f\n", pieces[k], per(pieces[k]), aper(pieces[k])
    }
    hand = per("handover_framework"); queue = per("handover_mutex_condvar")
    if (hand >= 0 && queue > 0)
      printf "  %-50s %12s %10.2f\n", "handover: framework over mutex+condvar queue", "", hand / queue

    # Whatever else ran: the end-to-end paths.
    for (k = 1; k in pieces; k++) shown[pieces[k]] = 1
    shown["code_in_entity"] = shown["code_with_standins"] = shown["read_802_bad_answer"] = 1
    header = 0
    for (i = 1; i <= n; i++) {
      p = order[i]
      if (p in shown || p ~ /^(code_steps|read_802|one_pass)\// || per(p) < 0) continue
      if (!header++) printf "\n%-52s %12s %10s\n", "end to end", "instr", "allocs"
      printf "  %-50s %12.0f %10.2f\n", p, per(p), aper(p)
    }

    printf "\ngoals\n"
    if (code_ratio > 0)
      printf "  1 code path <= 2.0x baseline: %.2fx, entity allocations per code %.2f (0 wanted): %s\n", code_ratio, aper("code_in_entity"), verdict(code_ratio <= 2.0 && aper("code_in_entity") == 0)
    if (read_ratio > 0)
      printf "  2 802 read (answer part) <= 4x baseline: %.2fx: %s\n", read_ratio, verdict(read_ratio <= 4.0)
    if (standins >= 0)
      printf "  3 code with the stand-ins <= 8000 instructions, no allocation beyond the events 803: %.0f, %.2f allocations: %s\n", standins, aper("code_with_standins"), verdict(standins <= 8000 && aper("code_with_standins") == 0)
    if (hand >= 0 && queue > 0)
      printf "  4 handover <= 2x a mutex+condvar queue: %.2fx: %s (latency: scripts/run-benchmarks.sh)\n", hand / queue, verdict(hand / queue <= 2.0)
  }'
