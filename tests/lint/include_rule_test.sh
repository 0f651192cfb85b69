#!/bin/sh
# The include rule of the library's layers (scripts/check-includes.sh) on a
# small tree of its own: every include that goes up or sideways, in either
# form, fails the check with the file and line named; every include that
# keeps to the layers, and every system header, passes.
#
#   include_rule_test.sh SCRIPT WORKDIR
set -u
script=$1
dir=$2
. "$(dirname "$0")/case_table.sh"

# FILE|INCLUDE LINE|pass or fail.  Each case is the one include of FILE, on
# its second line, in a tree that holds one header in each folder.
cases='
base/a.h|#include "base/tafe.h"|pass
atcmd/a.cpp|#include "base/tafe.h"|pass
atcmd/a.cpp|#include "at_split.h"|pass
atcmd/a.cpp|#include <stdio.h>|pass
atcmd/a.cpp|#include <sys/socket.h>|pass
psreg/a.cpp|#  include "atcmd/at_split.h"|pass
cellinfo/a.cpp|#include "supplicant/probe.h"|pass
entity/a.cpp|#include "psreg/urc.h"|pass
entity/a.cpp|#include "nwmngr_build_time.h"|pass
platform/tafe/a.cpp|#include "base/tafe.h"|pass
platform/log/a.cpp|#include "base/nwmngr_ids.h"|pass
platform/mdmngr/a.cpp|#include "atcmd/atcmd_wire.h"|pass
platform/mdmngr/a.cpp|#include "atcmd/atcmd_codec.h"|pass
atcmd/atcmd_codec.h|#include "atcmd/atcmd_wire.h"|pass
atcmd/atcmd_codec.h|#include "atcmd_wire.h"|pass
platform/mdmngr/a.cpp|#include "platform/tafe/tafe_host.h"|pass
base/a.h|#include "atcmd/at_split.h"|fail
base/a.h|  #  include <entity/entity.h>|fail
atcmd/a.cpp|#include <psreg/urc.h>|fail
atcmd/a.cpp|#include "supplicant/probe.h"|fail
supplicant/a.cpp|#include "atcmd/at_split.h"|fail
psreg/a.cpp|#include "cellinfo/trigger_tokens.h"|fail
cellinfo/a.cpp|#include <psreg/urc.h>|fail
platform/tafe/a.cpp|#include "entity/nwmngr.h"|fail
platform/mdmngr/a.cpp|#include "psreg/urc.h"|fail
atcmd/atcmd_codec.h|#include "base/text_field.h"|fail
atcmd/atcmd_codec.h|#include "atcmd/at_split.h"|fail
'

headers='base/tafe.h base/nwmngr_ids.h entity/nwmngr.h atcmd/at_split.h atcmd/atcmd_wire.h atcmd/atcmd_codec.h
supplicant/probe.h psreg/urc.h cellinfo/trigger_tokens.h entity/entity.h platform/tafe/tafe_host.h'

n=0
while IFS='|' read -r file include expect; do
    [ -n "$file" ] || continue
    n=$((n + 1))
    tree="$dir/tree$n"
    rm -rf "$tree"
    mkdir -p "$tree/scripts"
    cp "$script" "$tree/scripts/check-includes.sh"
    for h in $headers; do
        mkdir -p "$tree/$(dirname "$h")"
        echo '#pragma once' >"$tree/$h"
    done
    mkdir -p "$tree/$(dirname "$file")"
    printf '// case %s\n%s\n' "$n" "$include" >"$tree/$file"
    git -C "$tree" init -q && git -C "$tree" add -A || { fail "no git tree for case $n"; continue; }

    if bash "$tree/scripts/check-includes.sh" >"$tree/out" 2>"$tree/err"; then
        [ "$expect" = pass ] || fail "$file: '$include' passed the include rule"
    elif [ "$expect" = pass ]; then
        fail "$file: '$include' failed the include rule: $(cat "$tree/err")"
    else
        grep -q "^$file:2: includes " "$tree/err" ||
            fail "$file: '$include' failed without naming $file:2: $(cat "$tree/err")"
        [ "$(grep -c ': includes ' "$tree/err")" -eq 1 ] ||
            fail "$file: '$include': other files named too: $(cat "$tree/err")"
    fi
done <<CASES
$cases
CASES

end_of_table "$n" "$cases" "include rule"
