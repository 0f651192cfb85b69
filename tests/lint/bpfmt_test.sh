#!/bin/sh
# The lint's bpfmt check (scripts/check-bpfmt.sh) on copies of the tree's
# Android.bp: the file as it is passes; each difference planted in it, and
# a file bpfmt cannot parse, fails the check, which shows the line.
#
#   bpfmt_test.sh SCRIPT ANDROID_BP WORKDIR
set -u
script=$1
android_bp=$2
dir=$3
. "$(dirname "$0")/case_table.sh"
mkdir -p "$dir"

bash "$script" "$android_bp" >"$dir/out" 2>&1 || fail "the tree's Android.bp fails: $(cat "$dir/out")"

# sed expression|what the check's output must show.  Each plants one
# difference in a copy.
cases='
s/^    name: "libkel_nwmngr",/    name:   "libkel_nwmngr",/|name:   "libkel_nwmngr"
s/^        "entity\/priv_alloc.cpp",/        "entity\/priv_alloc.cpp"/|"entity/priv_alloc.cpp"
s/^    cpp_std: "c++20",/  cpp_std: "c++20",/|cpp_std: "c++20"
s/^    compile_multilib: "64",/    compile_multilib: "64",\n\n\n/|compile_multilib
s/^    srcs: \[/    srcs: [ (/|cannot be formatted
'
n=0
while IFS='|' read -r planted shown; do
    [ -n "$planted" ] || continue
    n=$((n + 1))
    sed "$planted" "$android_bp" >"$dir/case$n.bp"
    if cmp -s "$android_bp" "$dir/case$n.bp"; then
        fail "case $n planted nothing: $planted"
    elif bash "$script" "$dir/case$n.bp" >"$dir/case$n.out" 2>&1; then
        fail "case $n passed: $planted"
    else
        grep -qF -- "$shown" "$dir/case$n.out" ||
            fail "case $n failed without showing '$shown': $(cat "$dir/case$n.out")"
    fi
done <<CASES
$cases
CASES

end_of_table "$n" "$cases" "bpfmt check"
