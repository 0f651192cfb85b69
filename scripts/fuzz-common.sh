# Sourced by ci-fuzz.sh and fuzz-long.sh, from the repository's top: what a
# bounded and a long run share, so both fuzz the same targets under the same
# sanitizer settings, in the same build directory.

build=${NWMNGR_FUZZ_BUILD:-build-fuzz}

# Sets targets to the ones named, or to every target with a seed corpus, and
# the sanitizers' defaults (an environment that sets them wins).
fuzz_run_setup() {
  if [ $# -gt 0 ]; then
    targets=("$@")
  else
    targets=()
    for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
  fi

  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
}
