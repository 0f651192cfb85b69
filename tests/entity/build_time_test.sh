#!/bin/sh
# scripts/build-time.sh against the compiler itself: for the same
# SOURCE_DATE_EPOCH the header must hold what __DATE__ and __TIME__ give
# (GCC's preprocessor honours the variable too); a malformed value fails the
# build and leaves the header as it was; an unchanged text is not rewritten,
# so a rebuild does not recompile the library for nothing.
#
#   build_time_test.sh SCRIPT WORKDIR
set -u
script=$1
dir=$2
mkdir -p "$dir"
out="$dir/nwmngr_build_time.h"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The epoch of the version line's example, a one-digit day, the first and
# the last second the form can show.
for epoch in 1506438657 1504674000 0 253402300799; do
    rm -f "$out"
    SOURCE_DATE_EPOCH=$epoch sh "$script" "$out" || fail "epoch $epoch: script failed"
    ours=$(printf '#include "%s"\nNWMNGR_BUILD_DATE NWMNGR_BUILD_TIME\n' "$out" | cpp -P - | sed "/^[[:space:]]*$/d")
    compiler=$(echo '__DATE__ __TIME__' | SOURCE_DATE_EPOCH=$epoch cpp -P -)
    [ "$ours" = "$compiler" ] || fail "epoch $epoch: header says $ours, the compiler $compiler"
done
[ "$ours" = '"Dec 31 9999" "23:59:59"' ] || fail "last epoch gave $ours"

SOURCE_DATE_EPOCH=1506438657 sh "$script" "$out"
before=$(cat "$out")
for bad in '' abc -1 1e9 ' 12' 253402300800 99999999999999999999; do
    if SOURCE_DATE_EPOCH=$bad sh "$script" "$out" 2>"$dir/err"; then
        fail "SOURCE_DATE_EPOCH='$bad' was taken"
    fi
    grep -q SOURCE_DATE_EPOCH "$dir/err" || fail "SOURCE_DATE_EPOCH='$bad': no message naming it"
    [ "$(cat "$out")" = "$before" ] || fail "SOURCE_DATE_EPOCH='$bad' changed the header"
done

touch -d '2000-01-01' "$out"
SOURCE_DATE_EPOCH=1506438657 sh "$script" "$out"
[ "$(date -r "$out" +%Y)" = 2000 ] || fail "an unchanged header was rewritten"

# Without the variable: now, local time, as the compiler's own.
(unset SOURCE_DATE_EPOCH; sh "$script" "$out") || fail "script failed without SOURCE_DATE_EPOCH"
year=$(date +%Y)
grep -q "NWMNGR_BUILD_DATE \"[A-Z][a-z][a-z] [ 1-3][0-9] $year\"" "$out" || fail "no date of $year: $(cat "$out")"

if [ $failures -eq 0 ]; then
    echo "build-time script: all cases passed"
    exit 0
fi
exit 1
