#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UBSan
# and runs each one for a bounded time from its seed corpus (10 s each by
# default).  The seeds in fuzz/corpus/ are never changed: each run works on a
# copy.  A crash leaves its input in <build>/artifacts/<target>/ and fails.
#
#   scripts/ci-fuzz.sh                   # every target, 10 s each
#   NWMNGR_FUZZ_SECONDS=30 scripts/ci-fuzz.sh fuzz_at_split
#   scripts/ci-fuzz.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/fuzz-common.sh

seconds=${NWMNGR_FUZZ_SECONDS:-10}
jobs=$(nproc)

echo "=== $build: configure (clang, libFuzzer, address+undefined)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNWMNGR_WERROR=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DNWMNGR_BUILD_FUZZERS=ON -DNWMNGR_SANITIZE=address,undefined \
      -DNWMNGR_BUILD_TESTS=OFF -DNWMNGR_BUILD_TOOLS=OFF -DNWMNGR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers
[ "${1:-}" = "--build-only" ] && exit 0

fuzz_run_setup "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t"
  [ -x "$bin" ] || { echo "no fuzz target $t in $build/fuzz" >&2; exit 2; }
  mkdir -p "$work/$t" "$root/$build/artifacts/$t"
  fuzz_copy_seeds "$t" "$work/$t"
  echo "=== $t: ${seconds}s from $(ls "$work/$t" | wc -l) seeds"
  if "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$root/$build/artifacts/$t/" "$work/$t" >"$work/$t.log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$work/$t.log" || true
    echo "    corpus: $(ls "$work/$t" | wc -l) inputs"
  else
    tail -60 "$work/$t.log"
    echo "!!! $t failed; the input is in $build/artifacts/$t/" >&2
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "=== fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
echo "=== fuzzing passed: ${targets[*]}"
