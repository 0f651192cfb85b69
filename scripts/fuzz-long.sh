#!/usr/bin/env bash
# A long fuzzing run: every target (or the ones named) for a given time, on
# several workers each, with a corpus that grows across runs.
#
#   scripts/fuzz-long.sh                       # 30 minutes per target
#   NWMNGR_FUZZ_SECONDS=7200 NWMNGR_FUZZ_WORKERS=8 scripts/fuzz-long.sh fuzz_main_task
#
# The corpus lives in <build>/corpus-long/<target> (seeded from fuzz/corpus/)
# and is kept for the next run; crashes go to <build>/artifacts/<target>/.
# To add what a run found to the repository's seeds, minimise it first:
#   <build>/fuzz/<target> -merge=1 fuzz/corpus/<target> <build>/corpus-long/<target>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/fuzz-common.sh

seconds=${NWMNGR_FUZZ_SECONDS:-1800}
workers=${NWMNGR_FUZZ_WORKERS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}

# Builds only; the bounded CI run does the same configuration.
NWMNGR_FUZZ_BUILD="$build" scripts/ci-fuzz.sh --build-only

fuzz_run_setup "$@"

status=0
for t in "${targets[@]}"; do
  corpus="$root/$build/corpus-long/$t"
  artifacts="$root/$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  fuzz_copy_seeds -n "$t" "$corpus" 2>/dev/null || true
  echo "=== $t: ${seconds}s on $workers workers, corpus $corpus"
  # -fork keeps fuzzing past a crash and stops at the time limit.
  if ! "$build/fuzz/$t" -fork="$workers" -ignore_crashes=1 -max_total_time="$seconds" -timeout=20 \
       -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "$corpus" 2>&1 | tail -20; then
    status=1
  fi
  if ls "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* >/dev/null 2>&1; then
    echo "!!! $t: inputs that failed are in $artifacts" >&2
    status=1
  fi
done
exit $status
