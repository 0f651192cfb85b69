#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what .clang-format
# makes of it, and names the files.  scripts/check-format.sh --fix formats
# them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format-14}
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "format: git lists no C or C++ file here; nothing would be checked" >&2
  exit 1
fi

if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi

differ=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "not formatted as .clang-format says (scripts/check-format.sh --fix):" >&2
  for f in "${differ[@]}"; do
    echo "  $f" >&2
    "$clang_format" "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - | head -20 >&2 || true
  done
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
