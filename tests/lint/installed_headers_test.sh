#!/bin/sh
# The install test's rule for installed headers
# (scripts/check-installed-headers.sh) on a small include directory of its
# own: a public header that includes anything but <nwmngr/...> headers that
# are installed and the system's headers fails, naming its file and line;
# the includes a public header may have pass.
#
#   installed_headers_test.sh SCRIPT WORKDIR
set -u
script=$1
dir=$2
. "$(dirname "$0")/case_table.sh"

# INCLUDE LINE|pass or fail.  Each case is the one include of
# nwmngr/public.h, on its second line, beside an installed nwmngr/other.h
# and nwmngr/host/stand_in.h.
cases='
#include <stdint.h>|pass
#include <string>|pass
#include <nwmngr/other.h>|pass
#include <nwmngr/host/stand_in.h>|pass
#include "base/tafe.h"|fail
#include <base/tafe.h>|fail
#  include "platform/tafe/tafe_host.h"|fail
#include "other.h"|fail
#include <nwmngr/missing.h>|fail
'

n=0
while IFS='|' read -r include expect; do
    [ -n "$include" ] || continue
    n=$((n + 1))
    inc="$dir/case$n/include"
    rm -rf "$dir/case$n"
    mkdir -p "$inc/nwmngr/host"
    echo '#pragma once' >"$inc/nwmngr/other.h"
    echo '#pragma once' >"$inc/nwmngr/host/stand_in.h"
    printf '#pragma once\n%s\n' "$include" >"$inc/nwmngr/public.h"

    if bash "$script" "$inc" >"$dir/case$n/out" 2>"$dir/case$n/err"; then
        [ "$expect" = pass ] || fail "'$include' passed"
    elif [ "$expect" = pass ]; then
        fail "'$include' failed: $(cat "$dir/case$n/err")"
    else
        grep -q "nwmngr/public.h:2: includes " "$dir/case$n/err" ||
            fail "'$include' failed without naming nwmngr/public.h:2: $(cat "$dir/case$n/err")"
    fi
done <<CASES
$cases
CASES

end_of_table "$n" "$cases" "installed headers"
