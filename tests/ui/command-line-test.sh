#!/usr/bin/env bash
# The program's command line without any display: --help and --version print
# and exit 0, anything else prints the usage on standard error and exits 2.
#   command-line-test.sh PATH/TO/tarnwick VERSION
set -uo pipefail
program=$1
version=$2
failed=0
# args | status | stdout holds | stderr holds
cases=(
  "--version|0|tarnwick $version|"
  "--help|0|Usage: tarnwick|"
  "-h|0|Usage: tarnwick|"
  "--bogus|2||unknown argument '--bogus'"
  "stray|2||Usage: tarnwick"
  "-platform offscreen --version|0|tarnwick $version|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args status out err <<<"$c"
  # shellcheck disable=SC2086  # the arguments split at spaces on purpose
  actual_out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" $args 2>/tmp/cl-err.$$)
  actual_status=$?
  actual_err=$(cat /tmp/cl-err.$$)
  if [ "$actual_status" != "$status" ] || [[ "$actual_out" != *"$out"* ]] || [[ "$actual_err" != *"$err"* ]] ||
     { [ -z "$out" ] && [ -n "$actual_out" ]; }; then
    echo "FAIL: tarnwick $args: status $actual_status, stdout '$actual_out', stderr '$actual_err'"
    failed=1
  fi
done
rm -f /tmp/cl-err.$$
[ "$failed" = 0 ] && echo "command line test passed"
exit "$failed"
