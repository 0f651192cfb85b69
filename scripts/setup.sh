#!/usr/bin/env bash
# Installs what the build, the tests and the host tool need on a fresh Debian
# machine.  Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  clang lld libclang-rt-14-dev clang-format-14 clang-tidy-14 libc++-dev libc++abi-dev
  wpasupplicant util-linux valgrind
  unzip zip
  chromium
  g++-aarch64-linux-gnu qemu-user
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The device-flags stage fetches Debian's arm64 libc++ with apt-get download
# (scripts/device-build.py): apt must know the architecture.
update=false
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  update=true
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $update = false ] && exit 0

$sudo apt-get update -q
[ ${#missing[@]} -eq 0 ] && exit 0
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
