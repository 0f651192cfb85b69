#!/usr/bin/env bash
# Installs the tree into a new prefix and uses it from outside, as a user
# does: the installed nwmngr-host runs the installed library without being
# told where it is and points its --help at the installed documents, and
# the README's own program is built against the prefix alone, as the
# README writes it, once through pkg-config and once through
# find_package(nwmngr), and runs init, version and exit.  The prefix is
# moved after the install: nothing in it may name the place it was put, and
# every installed header includes only <nwmngr/...> and the system's
# headers and compiles on its own (scripts/check-installed-headers.sh).
#
#   scripts/check-install.sh          # installs from build/ (the plain build)
#   NWMNGR_INSTALL_BUILD=dir scripts/check-install.sh   # from a build of yours
set -euo pipefail
cd "$(dirname "$0")/.."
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
         include/nwmngr/nwmngr.h include/nwmngr/tafe.h include/nwmngr/host/tafe_host.h \
         bin/nwmngr-host bin/nwmngr-simmodem \
         "$libdir/pkgconfig/nwmngr.pc" "$libdir/pkgconfig/nwmngr-host-platform.pc" \
         "$libdir/cmake/nwmngr/nwmngrConfig.cmake" "$libdir/cmake/nwmngr/nwmngrConfigVersion.cmake" \
         share/doc/nwmngr/user-guide.md share/doc/nwmngr/scenarios.md \
         share/nwmngr/scenarios/registration_wfc.scenario share/nwmngr/scenarios/logs/plain.capture; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# Every sample of the tree, and nothing of the tree's own beside them.
samples=$(cd tools/scenarios && find . -type f ! -name README.md | sort)
[ "$samples" = "$(cd "$prefix/share/nwmngr/scenarios" && find . -type f | sort)" ] ||
  fail "share/nwmngr/scenarios/ does not hold exactly the samples of tools/scenarios/"
# Only what a host needs: no archive, test program or test peer.
extra=$(cd "$prefix" && find . -name '*.a' -o -name '*test*' -o -name '*peer*')
[ -z "$extra" ] || fail "installed beyond what a host needs: $extra"
[ "$(ls "$prefix/bin" | wc -l)" -eq 2 ] || fail "bin/ holds more than the two tools: $(ls "$prefix/bin")"
grep -rqs "$work/staged" "$prefix" && fail "a file names the prefix it was installed to: $(grep -rls "$work/staged" "$prefix")"

echo "=== install: the installed headers"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion nwmngr)" = "$version" ] || fail "pkg-config: nwmngr is not version $version"
# shellcheck disable=SC2046 # the flags are words
scripts/check-installed-headers.sh "$prefix/include" $(pkg-config --cflags nwmngr nwmngr-host-platform) ||
  fail "the installed headers break the rule above"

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
out=$("$prefix/bin/nwmngr-host" --help) || fail "nwmngr-host --help failed"
for doc in "$prefix/share/doc/nwmngr/scenarios.md" "$prefix/share/nwmngr/scenarios"; do
  grep -qF "$doc" <<<"$out" || fail "nwmngr-host --help does not name the installed $doc:"$'\n'"$out"
done
out=$(cd "$work" && "$prefix/bin/nwmngr-host" run "$prefix/share/nwmngr/scenarios/registration_wfc.scenario" 2>&1) ||
  fail "the installed sample scenario did not pass:"$'\n'"$out"

# The README's blocks marked "<!-- install test: NAME -->", as the page
# shows them: the indented block that follows the mark, unindented.
readme_block() {
  awk -v mark="<!-- install test: $1 -->" '
    $0 == mark { on = 1; next }
    !on { next }
    /^    / { if (seen) printf "%s", blank; blank = ""; sub(/^    /, ""); print; seen = 1; next }
    /^[ \t]*$/ { if (seen) blank = blank "\n"; next }
    { exit }' README.md
}
consumer=$work/consumer
mkdir "$consumer"
for name in app.c CMakeLists.txt pkg-config find_package; do
  readme_block "$name" >"$consumer/$name"
  [ -s "$consumer/$name" ] || fail "README.md has no block marked <!-- install test: $name -->"
done
# The README's program warns of nothing, as the tree's own code.
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -Wpedantic -fsyntax-only $(pkg-config --cflags nwmngr nwmngr-host-platform) \
   "$consumer/app.c" || fail "the README's app.c has warnings"

# Builds and runs the program with the README's commands, the prefix put
# for the README's /opt/nwmngr, and nothing from this shell's environment
# that would find the library for it.
run_readme_commands() { # how
  local out
  if out=$(cd "$consumer" && sed "s|/opt/nwmngr|$prefix|g" "$1" | env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH \
             -u CMAKE_PREFIX_PATH sh -eu 2>&1); then
    if grep -qF "NWMNGR Version : $version" <<<"$out"; then
      echo "$1: the README's program ran: $(grep -oF "NWMNGR Version : $version" <<<"$out")"
    else
      fail "$1: the program logged no version:"$'\n'"$out"
    fi
  else
    fail "$1: the README's commands failed:"$'\n'"$out"
  fi
}
# The program that ran took the library from the prefix.
check_loaded_from_prefix() { # program
  local loaded
  loaded=$(env -u LD_LIBRARY_PATH ldd "$1" | sed -n 's/^[[:space:]]*libkel_nwmngr\.so => \([^ ]*\).*/\1/p')
  [ "$(realpath -m "$loaded")" = "$(realpath "$prefix/$libdir/libkel_nwmngr.so")" ] ||
    fail "$1 takes libkel_nwmngr.so from '$loaded', not from the prefix"
}

echo "=== install: the README's program through pkg-config"
run_readme_commands pkg-config
check_loaded_from_prefix "$consumer/app"

echo "=== install: the README's program through find_package(nwmngr)"
run_readme_commands find_package
check_loaded_from_prefix "$consumer/build/app"

if [ $failures -ne 0 ]; then
  echo "=== install: $failures failures" >&2
  exit 1
fi
echo "=== install: installed, moved and used from outside"
