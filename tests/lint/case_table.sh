# What the lint's table tests share, sourced by each: fail counts a failed
# case; end_of_table checks that every row of the table ran and ends the
# test with its result.
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# end_of_table RAN TABLE NAME
end_of_table() {
    # A table the loop misread would pass without running its cases.
    [ "$1" -eq "$(echo "$2" | grep -c '|')" ] || fail "only $1 cases of the table ran"
    if [ "$failures" -eq 0 ]; then
        echo "$3: all cases passed"
        exit 0
    fi
    exit 1
}
