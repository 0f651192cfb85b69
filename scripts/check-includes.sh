#!/usr/bin/env bash
# The include rule of doc/design.md: each layer of the library includes only
# its own headers and those of the layers below it; the platform stand-ins
# include only the framework interface, the identifiers and the modem
# manager's wire records and their codec, and those headers include no other
# header of the library.  Fails on any other project include, naming it.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders its files may include from
declare -A allowed=(
  [base]="base"
  [atcmd]="base atcmd"
  [supplicant]="base supplicant"
  [psreg]="base atcmd psreg"
  [cellinfo]="base atcmd supplicant cellinfo"
  [entity]="base atcmd supplicant psreg cellinfo entity"
  [platform]="platform"
)
# Single headers that a folder may include beyond its folders.  They are
# what a peer of the entity speaks, so each of them includes no project
# header but these.
platform_headers="base/tafe.h base/nwmngr_ids.h atcmd/atcmd_wire.h atcmd/atcmd_codec.h"
declare -A allowed_headers=(
  [platform]="$platform_headers"
)

# The source root is an include directory, so <base/x.h> reaches the tree as
# surely as "base/x.h" does.  Among angle includes only those under one of
# the tree's own folders are the project's; <sys/socket.h> and <stdio.h> are
# the system's.
declare -A tree_folders=()
while IFS= read -r f; do tree_folders[$f]=1; done < <(git ls-files | cut -d/ -f1 -s | sort -u)

# LINE:OPEN:TARGET for each project include of a file, OPEN being " or <.
project_includes() {
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$1" |
    sed -E 's/^([0-9]+):[^"<]*(["<])([^">]+)[">].*/\1:\2:\3/' |
    while IFS=: read -r line open target; do
      top=${target%%/*}
      if [ "$open" = "<" ]; then
        [ "$top" != "$target" ] && [ -n "${tree_folders[$top]:-}" ] || continue
      fi
      echo "$line:$open:$target"
    done
}

shown() {
  if [ "$1" = "<" ]; then echo "<$2>"; else echo "\"$2\""; fi
}

violations=0
checked=0
for folder in "${!allowed[@]}"; do
  # A folder renamed or emptied would be checked by nothing.
  if ! git ls-files "$folder" | grep -qE '\.(c|cc|cpp|h|hpp)$'; then
    echo "include rule: $folder/ holds no C or C++ file; the rule names a layer that is not there" >&2
    violations=$((violations + 1))
  fi
  while IFS= read -r file; do
    checked=$((checked + 1))
    while IFS=: read -r line open target; do
      top=${target%%/*}
      ok=0
      for a in ${allowed[$folder]}; do [ "$top" = "$a" ] && ok=1; done
      for h in ${allowed_headers[$folder]:-}; do [ "$target" = "$h" ] && ok=1; done
      # A header beside the file, named without a folder, is its own layer's.
      [ "$top" = "$target" ] && ok=1
      if [ $ok -eq 0 ]; then
        echo "$file:$line: includes $(shown "$open" "$target"); $folder/ may include only from: ${allowed[$folder]} ${allowed_headers[$folder]:-}" >&2
        violations=$((violations + 1))
      fi
    done < <(project_includes "$file")
  done < <(git ls-files "$folder" | grep -E '\.(c|cc|cpp|h|hpp)$')
done

# What platform/ may include takes no other header of the library along.
for header in $platform_headers; do
  [ -f "$header" ] || continue
  while IFS=: read -r line open target; do
    # One beside it, named without a folder, is its own folder's.
    path=$target
    [ "${target%%/*}" = "$target" ] && path="$(dirname "$header")/$target"
    ok=0
    for h in $platform_headers; do [ "$path" = "$h" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "$header:$line: includes $(shown "$open" "$target"); a header that platform/ may include includes only: $platform_headers" >&2
      violations=$((violations + 1))
    fi
  done < <(project_includes "$header")
done

if [ $violations -gt 0 ]; then
  echo "include rule: $violations finding(s) against the layers (doc/design.md)" >&2
  exit 1
fi
echo "include rule: $checked files include only downwards"
