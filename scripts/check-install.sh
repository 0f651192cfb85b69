#!/usr/bin/env bash
# Installs the tree into a new prefix and uses it from outside, as a user
# does: the installed nwmngr-host runs the installed library without being
# told where it is, and a program of someone else's (tests/install/) is
# built against the prefix alone, once through pkg-config and once through
# find_package(nwmngr), and runs init, version and exit.  The prefix is
# moved after the install: nothing in it may name the place it was put,
# and each installed header compiles on its own against it.
#
#   scripts/check-install.sh          # installs from build/ (the plain build)
#   NWMNGR_INSTALL_BUILD=dir scripts/check-install.sh   # from a build of yours
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${NWMNGR_INSTALL_BUILD:-build}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$build" = build ]; then
  scripts/plain-build.sh
else
  cmake --build "$build" -j "$jobs"
fi
cmake --install "$build" --prefix "$work/staged" >/dev/null
prefix=$work/prefix
mv "$work/staged" "$prefix"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "=== install: what the prefix holds"
for f in "$libdir/libkel_nwmngr.so" "$libdir/libtafe_host.so" "$libdir/libcutils_host.so" \
         "$libdir/liblog_host.so" "$libdir/libmdmngr_host.so" \
         include/nwmngr/base/nwmngr.h include/nwmngr/platform/tafe/tafe_host.h \
         bin/nwmngr-host bin/nwmngr-simmodem \
         "$libdir/pkgconfig/nwmngr.pc" "$libdir/pkgconfig/nwmngr-host-platform.pc" \
         "$libdir/cmake/nwmngr/nwmngrConfig.cmake" "$libdir/cmake/nwmngr/nwmngrConfigVersion.cmake"; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# Only what a host needs: no archive, test program or test peer.
extra=$(cd "$prefix" && find . -name '*.a' -o -name '*test*' -o -name '*peer*')
[ -z "$extra" ] || fail "installed beyond what a host needs: $extra"
[ "$(ls "$prefix/bin" | wc -l)" -eq 2 ] || fail "bin/ holds more than the two tools: $(ls "$prefix/bin")"
grep -rqs "$work/staged" "$prefix" && fail "a file names the prefix it was installed to: $(grep -rls "$work/staged" "$prefix")"

echo "=== install: each installed header compiles alone"
# A host may include any one of them first: each brings what it needs.
# Named as the installed ones name each other, below the directory the
# pkg-config file gives.
headers=0
while IFS= read -r h; do
  headers=$((headers + 1))
  printf '#include "%s"\n' "$h" >"$work/header.cpp"
  c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include/nwmngr" "$work/header.cpp" ||
    fail "installed header nwmngr/$h does not compile alone as C++"
done < <(cd "$prefix/include/nwmngr" && find . -name '*.h' | sed 's|^\./||' | sort)
[ "$headers" -gt 0 ] || fail "no header installed under include/nwmngr"
echo "$headers headers"

echo "=== install: the installed tools"
out=$("$prefix/bin/nwmngr-host" --version) || fail "nwmngr-host --version failed"
[ "$out" = "nwmngr-host $version" ] || fail "nwmngr-host --version printed '$out'"
out=$("$prefix/bin/nwmngr-simmodem" --version) || fail "nwmngr-simmodem --version failed"
[ "$out" = "nwmngr-simmodem $version" ] || fail "nwmngr-simmodem --version printed '$out'"
if out=$(cd "$work" && "$prefix/bin/nwmngr-host" version 2>&1); then
  grep -qF "loaded $prefix/$libdir/libkel_nwmngr.so" <<<"$out" ||
    fail "nwmngr-host did not load the installed library without --library:"$'\n'"$out"
  grep -qF "NWMNGR Version : $version" <<<"$out" || fail "nwmngr-host version logged no version:"$'\n'"$out"
else
  fail "installed nwmngr-host version failed:"$'\n'"$out"
fi

run_consumer() { # how, program
  local out
  if out=$("$2" "$prefix" 2>&1); then
    grep -qF "consumer: init, version and exit of $prefix/$libdir/libkel_nwmngr.so" <<<"$out" &&
      grep -qF "NWMNGR Version : $version" <<<"$out" ||
      fail "$1 consumer ran, but not as expected:"$'\n'"$out"
  else
    fail "$1 consumer failed:"$'\n'"$out"
  fi
  echo "$1: $(grep '^consumer:' <<<"$out")"
}

echo "=== install: a consumer through pkg-config"
cp tests/install/consumer.cpp "$work/"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion nwmngr)" = "$version" ] || fail "pkg-config: nwmngr is not version $version"
c++ -std=c++20 -Wall -Wextra -Werror $(pkg-config --cflags nwmngr nwmngr-host-platform) \
    "$work/consumer.cpp" -o "$work/pc-consumer" $(pkg-config --libs nwmngr nwmngr-host-platform) \
    -ldl -Wl,-rpath,"$(pkg-config --variable=libdir nwmngr)" || fail "pkg-config consumer did not build"
[ -x "$work/pc-consumer" ] && run_consumer pkg-config "$work/pc-consumer"

echo "=== install: a consumer through find_package(nwmngr)"
cp tests/install/CMakeLists.txt "$work/"
if cmake -S "$work" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
         -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null &&
   cmake --build "$work/cmake-build" >/dev/null; then
  run_consumer find_package "$work/cmake-build/nwmngr-consumer"
else
  fail "find_package consumer did not configure or build"
fi

if [ $failures -ne 0 ]; then
  echo "=== install: $failures failures" >&2
  exit 1
fi
echo "=== install: installed, moved and used from outside"
