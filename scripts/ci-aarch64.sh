#!/usr/bin/env bash
# Builds the whole suite for aarch64 with Debian's cross toolchain and runs
# it with CTest under qemu-user.  GoogleTest for the target is built from
# Debian's source package (/usr/src/googletest, shipped by libgtest-dev), so
# nothing but ordinary packages is needed.  Every static_assert on a wire
# record is compiled for the target on the way.
#
#   scripts/ci-aarch64.sh            # build-aarch64/, all tests
#   NWMNGR_AARCH64_BUILD=dir scripts/ci-aarch64.sh -R split   # extra ctest args
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The cross toolchain, qemu-user and GoogleTest's source are among the
# packages of scripts/setup.sh, which returns at once when all are there.
scripts/setup.sh

build=${NWMNGR_AARCH64_BUILD:-build-aarch64}
toolchain="$root/cmake/aarch64-linux-gnu.cmake"
gtest_src=/usr/src/googletest
gtest_build="$build/_googletest"
gtest_prefix="$root/$build/_googletest-install"
jobs=$(nproc)

if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "=== $build: GoogleTest for aarch64 from $gtest_src"
  cmake -S "$gtest_src" -B "$gtest_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest_prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$gtest_build" -j "$jobs" >/dev/null
  cmake --install "$gtest_build" >/dev/null
fi

echo "=== $build: configure (aarch64, qemu-user)"
# Benchmarks measure the build machine; the target build leaves them out.
# Header-only packages (CLI11, nlohmann-json) have no architecture, so the
# host's package files serve the target as they are.
extra=()
for pkg in CLI11 nlohmann_json; do
  [ -d "/usr/share/cmake/$pkg" ] && extra+=("-D${pkg}_DIR=/usr/share/cmake/$pkg")
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNWMNGR_WERROR=ON \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
      -DNWMNGR_BUILD_BENCHMARKS=OFF -DNWMNGR_BUILD_FUZZERS=OFF "${extra[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

aarch64-linux-gnu-readelf -h "$build/libkel_nwmngr.so" | grep -q 'Machine:.*AArch64' || {
  echo "libkel_nwmngr.so is not an aarch64 object" >&2
  exit 1
}

echo "=== $build: test under qemu-aarch64"
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 900 "$@")
