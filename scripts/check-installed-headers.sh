#!/usr/bin/env bash
# The installed headers as a consumer meets them: each header under
# INCLUDEDIR/nwmngr/ includes the others as <nwmngr/...> and otherwise only
# the system's headers, and compiles alone with the consumer's flags, as
# C++ and, where it is a C header (it has an extern "C" block), as C too.
# Fails naming the header and line of each include that breaks the rule;
# scripts/check-install.sh runs it on the installed tree.
#
#   scripts/check-installed-headers.sh INCLUDEDIR [CFLAGS...]
#   (CFLAGS: what pkg-config --cflags gives; default -IINCLUDEDIR)
set -euo pipefail
incdir=$1
shift
flags=("$@")
[ ${#flags[@]} -gt 0 ] || flags=("-I$incdir")
cxx=${CXX:-c++}
cc=${CC:-cc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "installed headers: $*" >&2
  failures=$((failures + 1))
}

# A system header is one the compiler finds with no include directory of
# ours.  Asked once per name.
declare -A found_alone=()
is_system_header() {
  if [ -z "${found_alone[$1]:-}" ]; then
    if printf '#include <%s>\n' "$1" | "$cxx" -std=c++20 -fsyntax-only -x c++ - 2>/dev/null; then
      found_alone[$1]=yes
    else
      found_alone[$1]=no
    fi
  fi
  [ "${found_alone[$1]}" = yes ]
}

angle='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>'
quoted='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
headers=0
while IFS= read -r rel; do
  headers=$((headers + 1))
  header=$incdir/$rel
  while IFS=: read -r line text; do
    if [[ $text =~ $angle ]]; then
      target=${BASH_REMATCH[1]}
      if [[ $target == nwmngr/* ]]; then
        [ -f "$incdir/$target" ] || fail "$rel:$line: includes <$target>, which is not installed"
      elif ! is_system_header "$target"; then
        fail "$rel:$line: includes <$target>, neither <nwmngr/...> nor a system header"
      fi
    elif [[ $text =~ $quoted ]]; then
      fail "$rel:$line: includes \"${BASH_REMATCH[1]}\"; installed headers name one another as <nwmngr/...>"
    else
      fail "$rel:$line: an include of neither form: $text"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$header" || true)

  printf '#include <%s>\n' "$rel" >"$work/alone.cpp"
  "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only "${flags[@]}" "$work/alone.cpp" ||
    fail "$rel does not compile alone as C++"
  if grep -q 'extern "C"' "$header"; then
    cp "$work/alone.cpp" "$work/alone.c"
    "$cc" -std=c11 -Wall -Wextra -Werror -Wpedantic -fsyntax-only "${flags[@]}" "$work/alone.c" ||
      fail "$rel, a C header, does not compile alone as C"
  fi
done < <(cd "$incdir" && find nwmngr -name '*.h' | sort)

[ "$headers" -gt 0 ] || fail "no header under $incdir/nwmngr"
if [ "$failures" -gt 0 ]; then
  echo "installed headers: $failures finding(s)" >&2
  exit 1
fi
echo "installed headers: $headers, each including only <nwmngr/...> and the system's, each compiling alone"
