#!/usr/bin/env bash
# Configures and builds build/, the plain build: the one the plain stage of
# scripts/test.sh tests and the later stages take up again (GCC's
# RelWithDebInfo among the build types, the symbol test of the device
# build, the install, the version line of the reproducible build).  One
# configuration for all of them, so that none of them starts it anew.
#
#   scripts/plain-build.sh                      # configure and build it all
#   scripts/plain-build.sh nwmngr-host          # configure, build some targets
#   scripts/plain-build.sh --configure-only
set -euo pipefail
cd "$(dirname "$0")/.."

# Every part on, also in a build/ that scripts/demo.sh began without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNWMNGR_WERROR=ON \
  -DNWMNGR_BUILD_TESTS=ON -DNWMNGR_BUILD_TOOLS=ON -DNWMNGR_BUILD_BENCHMARKS=ON >/dev/null
[ "${1:-}" = "--configure-only" ] && exit 0
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
