#!/usr/bin/env bash
# Android.bp as the platform's own formatter writes it: bpfmt (Debian's
# blueprint-tools), the check a platform tree's presubmit makes of every
# Blueprint file.  Fails on any difference and shows it.  What Android.bp
# says is checked against the CMake build by scripts/check-android-bp.py.
#
#   scripts/check-bpfmt.sh            # the tree's Android.bp
#   scripts/check-bpfmt.sh FILE
set -euo pipefail
if [ $# -eq 0 ]; then
  cd "$(dirname "$0")/.."
  set -- Android.bp
fi
file=$1
bpfmt=${BPFMT:-bpfmt}

if ! command -v "$bpfmt" >/dev/null; then
  echo "bpfmt: not found; it is Debian's blueprint-tools (scripts/setup.sh tests)" >&2
  exit 1
fi
# bpfmt -d exits 0 when the file differs: the difference it prints is the
# finding.  It fails only on a file it cannot read or parse.
if ! difference=$("$bpfmt" -d "$file" 2>&1); then
  echo "bpfmt: $file cannot be formatted:" >&2
  echo "$difference" >&2
  exit 1
fi
if [ -n "$difference" ]; then
  echo "bpfmt: $file is not as bpfmt writes it (bpfmt -w $file formats it):" >&2
  echo "$difference" >&2
  exit 1
fi
echo "bpfmt: $file as bpfmt writes it"
