#!/usr/bin/env bash
# Two builds of the same tree with the same SOURCE_DATE_EPOCH give the same
# library, byte for byte, and its version line shows that moment.  The two
# build directories differ, so each maps its own path away as a packager's
# build does (-ffile-prefix-map); nothing else is made equal by hand.
#
#   scripts/check-reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
# The version line's own example: "Sep 26 2017" "15:10:57".
epoch=1506438657
expected="NWMNGR Build Time : Sep 26 2017 15:10:57"

libs=()
for n in first second; do
  dir=build-reproducible/$n
  rm -rf "$dir"
  SOURCE_DATE_EPOCH=$epoch cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNWMNGR_WERROR=ON -DNWMNGR_BUILD_TESTS=OFF -DNWMNGR_BUILD_TOOLS=OFF \
    -DNWMNGR_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root/$dir=build" >/dev/null
  SOURCE_DATE_EPOCH=$epoch cmake --build "$dir" -j "$jobs" --target kel_nwmngr >/dev/null
  libs+=("$dir/libkel_nwmngr.so")
  # A second apart at least, so that a clock the build read would show.
  sleep 1
done

if ! cmp "${libs[@]}"; then
  echo "the two builds differ" >&2
  exit 1
fi
if grep -qF "$root/build-reproducible" "${libs[0]}"; then
  echo "${libs[0]} names its build directory" >&2
  exit 1
fi

# The version line, through the plain build's host tool.
scripts/plain-build.sh nwmngr-host >/dev/null
out=$(build/tools/nwmngr-host --library "${libs[0]}" version)
if ! grep -qF "$expected" <<<"$out"; then
  echo "the version line does not show SOURCE_DATE_EPOCH=$epoch as \"$expected\":" >&2
  echo "$out" >&2
  exit 1
fi
echo "=== reproducible: two builds with SOURCE_DATE_EPOCH=$epoch are identical" \
     "($(sha256sum "${libs[0]}" | cut -c1-16)...), \"$expected\""
