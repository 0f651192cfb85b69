# Cross build for the device's architecture with Debian's GNU toolchain
# (g++-aarch64-linux-gnu).  Target binaries run on the build machine under
# qemu-user, so CTest and GoogleTest's discovery work as on the host:
#
#   cmake -S . -B build-aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DGTest_DIR=<googletest built for aarch64>/lib/cmake/GTest
#
# scripts/ci-aarch64.sh does all of it, GoogleTest included.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(NWMNGR_TARGET_TRIPLE aarch64-linux-gnu)
set(NWMNGR_TARGET_ROOT /usr/${NWMNGR_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${NWMNGR_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NWMNGR_TARGET_TRIPLE}-g++)

# Libraries and packages come only from the target's root, never from the
# build machine's; programs (code generators, the emulator) from the host.
# Packages built for the target elsewhere (GoogleTest) are handed in by their
# <Package>_DIR, which is taken as given.
set(CMAKE_FIND_ROOT_PATH ${NWMNGR_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user finds the target's loader and libc under -L.
find_program(NWMNGR_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NWMNGR_QEMU_AARCH64} -L ${NWMNGR_TARGET_ROOT})
