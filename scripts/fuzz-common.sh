# Sourced by ci-fuzz.sh and fuzz-long.sh, from the repository's top: what a
# bounded and a long run share, so both fuzz the same targets under the same
# sanitizer settings, in the same build directory.

build=${NWMNGR_FUZZ_BUILD:-build-fuzz}

# Sets targets to the ones named, or to every target fuzz/CMakeLists.txt
# declares, and the sanitizers' defaults (an environment that sets them
# wins).  Every target must have a seed corpus and every corpus a target: a
# fuzzer without seeds would otherwise never run, and seeds without their
# fuzzer would be left behind by a rename.
fuzz_run_setup() {
  if [ $# -gt 0 ]; then
    targets=("$@")
  else
    mapfile -t targets < <(sed -n 's/^nwmngr_add_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
    [ ${#targets[@]} -gt 0 ] || { echo "fuzz/CMakeLists.txt declares no fuzz target" >&2; exit 2; }
    local unmatched=0 dir t
    for t in "${targets[@]}"; do
      [ -d "fuzz/corpus/$t" ] || { echo "fuzz target $t has no seed corpus in fuzz/corpus/$t" >&2; unmatched=1; }
    done
    for dir in fuzz/corpus/*/; do
      t=$(basename "$dir")
      [[ " ${targets[*]} " == *" $t "* ]] || { echo "fuzz/corpus/$t is the corpus of no fuzz target" >&2; unmatched=1; }
    done
    [ $unmatched -eq 0 ] || exit 2
  fi

  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
}

# Copies a target's seeds into a working corpus (cp's own flags first, e.g.
# -n to keep what a long run found).  The scenario parser also starts from
# the shipped scenarios, and the log reader from the shipped logs, read
# where they stand rather than kept twice.
fuzz_copy_seeds() { # [cp flags] target dir
  local flags=()
  while [ $# -gt 2 ]; do flags+=("$1"); shift; done
  local t=$1 dir=$2
  cp "${flags[@]}" fuzz/corpus/"$t"/* "$dir"/
  if [ "$t" = fuzz_scenario_parser ]; then
    cp "${flags[@]}" tools/scenarios/*.scenario "$dir"/
  fi
  if [ "$t" = fuzz_replay_log ]; then
    cp "${flags[@]}" tools/scenarios/logs/* "$dir"/
  fi
}
