#!/bin/sh
# Packs a directory of plain rule files and loads it with `tarnwick-rules
# check`. Rules written for other engines raise messages (exit status 1);
# only a crash, a sanitizer report or a failure to pack fails the test.
# usage: check_third_party_rules.sh TOOL RULE_DIR WORK_DIR
set -u
tool=$1
rules=$2
work=$3

rm -rf "$work"
mkdir -p "$work" || exit 1
"$tool" pack "$rules" -o "$work/set" || { echo "pack failed"; exit 1; }

"$tool" check "$work/set" >"$work/check.out" 2>"$work/check.err"
status=$?
if [ "$status" -gt 1 ]; then
    echo "check ended with status $status"
    tail -n 20 "$work/check.err"
    exit 1
fi
if grep -q -e 'Sanitizer' -e 'runtime error:' "$work/check.err"; then
    echo "sanitizer report:"
    head -n 40 "$work/check.err"
    exit 1
fi
tab=$(printf '\t')
messages=$(grep -c -v -e "^lines$tab" -e "^set$tab" "$work/check.out")
lines=$(sed -n "s/^lines$tab//p" "$work/check.out")
sets=$(grep -c "^set$tab" "$work/check.out")
if [ -z "$lines" ] || [ "$sets" -ne 14 ]; then
    echo "check printed no totals"
    exit 1
fi
echo "third-party rules: $messages messages for $lines rule lines (check exit status $status)"
exit 0
