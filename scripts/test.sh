#!/usr/bin/env bash
# Builds and runs the whole test suite: the lint (format, include rule,
# clang-tidy), the plain build, AddressSanitizer with
# UndefinedBehaviorSanitizer, ThreadSanitizer on the framework and the soak
# test, the aarch64 build under qemu, and a bounded fuzzing run; then the
# builds others make: every build type with both compilers, the library with
# a platform tree's flags for x86_64 and aarch64, Android.bp against the
# CMake build, an install used from outside, two builds byte for byte the
# same.  Warnings are errors in every stage.
# NWMNGR_STAGES picks stages (default: all), e.g. NWMNGR_STAGES="plain asan".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh tests

stages=${NWMNGR_STAGES:-"lint plain asan tsan aarch64 fuzz buildtypes device androidbp install reproducible"}
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

run_tests() { # dir, ctest args...
  local dir=$1; shift
  echo "=== $dir: test"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600 "$@")
}

for stage in $stages; do
  stage_start=$SECONDS
  case $stage in
    lint)  echo "=== lint"
           scripts/check-format.sh
           scripts/check-includes.sh
           scripts/check-bpfmt.sh
           scripts/check-tidy.sh ;;
    plain) echo "=== build: configure (scripts/plain-build.sh)"
           scripts/plain-build.sh
           run_tests build ;;
    asan)  echo "=== build-asan: configure"
           cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNWMNGR_SANITIZE=address,undefined \
             -DNWMNGR_WERROR=ON -DNWMNGR_BUILD_BENCHMARKS=OFF >/dev/null
           cmake --build build-asan -j "$jobs"
           run_tests build-asan ;;
    # ThreadSanitizer wants a fixed address layout on kernels with many
    # random mmap bits; setarch -R gives it one.  Only the suites it runs are
    # built: the other stages build and run the rest.
    tsan)  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNWMNGR_SANITIZE=thread -DNWMNGR_WERROR=ON \
             -DNWMNGR_BUILD_BENCHMARKS=OFF >/dev/null
           cmake --build build-tsan -j "$jobs" --target tests_framework tests_soak
           echo "=== build-tsan: test (framework, soak)"
           (cd build-tsan && setarch "$(uname -m)" -R ctest -j "$jobs" --output-on-failure --timeout 600 -L "framework|soak") ;;
    aarch64) scripts/ci-aarch64.sh ;;
    fuzz)  scripts/ci-fuzz.sh ;;
    buildtypes) scripts/ci-buildtypes.sh ;;
    device) scripts/device-build.py ;;
    androidbp) scripts/check-android-bp.py ;;
    install) scripts/check-install.sh ;;
    reproducible) scripts/check-reproducible.sh ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
  echo "=== stage $stage: $((SECONDS - stage_start)) s"
done
echo "=== all stages passed: $stages"
