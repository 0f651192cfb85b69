#!/usr/bin/env bash
# Installs the Debian packages (Debian 12, bookworm) that a job needs on a
# fresh machine, and says which; each job's list holds the one before it.
# Safe to run again: packages already present are left alone, and nothing
# is fetched when all are there.
#
#   scripts/setup.sh demo      # scripts/demo.sh: the library and the two tools
#   scripts/setup.sh device    # scripts/device-build.py: clang, lld, libc++ and
#                              # the arm64 architecture, and the plain build
#                              # whose symbol test it runs
#   scripts/setup.sh tests     # scripts/test.sh, every stage (the default)
set -euo pipefail

demo=(g++ cmake ninja-build libcli11-dev nlohmann-json3-dev)
# The whole tree's configuration also finds the tests' and benchmarks' libraries.
tree=("${demo[@]}" libgtest-dev libgmock-dev libbenchmark-dev)
device=("${tree[@]}" python3 binutils clang lld libc++-dev libc++abi-dev)
tests=("${device[@]}"
  build-essential pkg-config libclang-rt-14-dev clang-format-14 clang-tidy-14 blueprint-tools
  wpasupplicant util-linux valgrind
  unzip zip
  chromium
  g++-aarch64-linux-gnu qemu-user)

jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(tests)
packages=()
arm64=false
for job in "${jobs[@]}"; do
  case $job in
    demo) packages+=("${demo[@]}") ;;
    # The device build fetches Debian's arm64 libc++ with apt-get download
    # (scripts/device-build.py): apt must know the architecture.
    device) packages+=("${device[@]}"); arm64=true ;;
    tests) packages+=("${tests[@]}"); arm64=true ;;
    *) echo "usage: scripts/setup.sh [demo|device|tests]..." >&2; exit 2 ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

update=false
if $arm64 && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "setup (${jobs[*]}): adding the arm64 architecture to apt"
  $sudo dpkg --add-architecture arm64
  update=true
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup (${jobs[*]}): all ${#packages[@]} packages installed: ${packages[*]}"
  [ $update = false ] && exit 0
fi

$sudo apt-get update -q
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup (${jobs[*]}): installing ${missing[*]} (and what they depend on)"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
