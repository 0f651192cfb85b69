#!/usr/bin/env bash
# Builds the library, the host tool and the simulated modem program, then
# runs the built-in demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target nwmngr-host nwmngr-simmodem kel_nwmngr
exec build/tools/nwmngr-host demo "$@"
