#!/usr/bin/env bash
# Builds the library, the host tool and the simulated modem program, then
# runs the built-in demo.  Installs only what that needs and says what
# (scripts/setup.sh demo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo
# A new build/ leaves out the tests and benchmarks, whose packages the demo
# does not install; a build/ that exists keeps its own choices.
options=()
[ -f build/CMakeCache.txt ] || options=(-DNWMNGR_BUILD_TESTS=OFF -DNWMNGR_BUILD_BENCHMARKS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build build --target nwmngr-host nwmngr-simmodem kel_nwmngr
exec build/tools/nwmngr-host demo "$@"
