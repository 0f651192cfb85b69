#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the library's sources and the headers
# they include; fails on any finding.  The compilation database comes from a
# build directory where nothing is compiled, only the generated header made.
#
#   scripts/check-tidy.sh                 # every source of the library
#   scripts/check-tidy.sh psreg/urc.cpp   # some
set -euo pipefail
cd "$(dirname "$0")/.."

build=${NWMNGR_TIDY_BUILD:-build-tidy}
tidy=${CLANG_TIDY:-clang-tidy-14}
layers=(base atcmd supplicant psreg cellinfo entity)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNWMNGR_BUILD_BENCHMARKS=OFF \
      -DNWMNGR_BUILD_FUZZERS=OFF >/dev/null
# The one header the build writes (the build time) is all it needs built.
cmake --build "$build" --target nwmngr_build_time >/dev/null

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files "${layers[@]}" | grep -E '\.(c|cc|cpp)$')
fi

# The device's socket paths are compiled by their test, so the database has
# them too; a source that it lacks would be checked by nothing.
missing=()
for f in "${files[@]}"; do
  grep -q "\"file\": \"$(pwd)/$f\"" "$build/compile_commands.json" || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "not in $build/compile_commands.json, so not checked: ${missing[*]}" >&2
  exit 1
fi

echo "=== clang-tidy: ${#files[@]} sources of ${layers[*]}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if ! run-clang-tidy-14 -clang-tidy-binary "$(command -v "$tidy")" -p "$build" -quiet -j "$(nproc)" \
       "${files[@]/#/$(pwd)/}" >"$out" 2>&1; then
  sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E 'warning:|error:' -A3 | grep -v '^clang-tidy' >&2 || cat "$out" >&2
  echo "clang-tidy: findings in the library (above)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
