#!/usr/bin/env bash
# Builds the whole tree, tests, tools and benchmarks included, in every build
# type with GCC and with clang, warnings as errors: a warning that only one
# optimisation level or one compiler finds fails here.  Only built, not run:
# the other stages run the suites.  GCC's RelWithDebInfo is the plain
# stage's build (build/), so that one is reused rather than built twice.
#
#   scripts/ci-buildtypes.sh                     # all eight
#   scripts/ci-buildtypes.sh clang:MinSizeRel    # one or more COMPILER:TYPE
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
  for cc in gcc clang; do
    for type in Debug Release RelWithDebInfo MinSizeRel; do builds+=("$cc:$type"); done
  done
fi

for build in "${builds[@]}"; do
  cc=${build%%:*} type=${build#*:}
  case $cc in
    gcc) compilers=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
    clang) compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "unknown compiler: $cc (gcc or clang)" >&2; exit 2 ;;
  esac
  case $type in
    Debug|Release|RelWithDebInfo|MinSizeRel) ;;
    *) echo "unknown build type: $type" >&2; exit 2 ;;
  esac
  dir=build-types/$cc-$type
  start=$SECONDS
  # The plain stage's build/ is configured as scripts/test.sh does it, with
  # the default compiler; naming the compiler there would start it anew.
  if [ "$build" = gcc:RelWithDebInfo ] && scripts/plain-build.sh --configure-only &&
     grep -qs 'set(CMAKE_CXX_COMPILER_ID "GNU")' build/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    dir=build
  else
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DNWMNGR_WERROR=ON "${compilers[@]}" >/dev/null
  fi
  log=$dir/buildtypes.log
  cmake --build "$dir" -j "$jobs" >"$log" 2>&1 || {
    grep -E -A12 '^FAILED:|error:' "$log" | head -80 >&2
    echo "=== $cc $type: build failed (whole log: $log)" >&2
    exit 1
  }
  echo "=== $cc $type: built without a warning in $((SECONDS - start)) s ($dir)"
done
