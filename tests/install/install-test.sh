#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets:
# the programs, the data beside the installed data directory, the desktop
# entry with its icons, and (when run as root) the capture capabilities.
#   install-test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

log=$(cmake --install "$build" --prefix "$prefix" 2>&1) || { echo "$log"; fail "cmake --install"; }

for program in tarnwick tarnwick-sensor tarnwick-replay tarnwick-rules; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
done
for file in share/tarnwick/bin_rule_data/allrules.bin share/tarnwick/sound/knock43.wav \
            share/applications/tarnwick.desktop share/icons/hicolor/scalable/apps/tarnwick.svg \
            share/icons/hicolor/48x48/apps/tarnwick.png share/icons/hicolor/256x256/apps/tarnwick.png; do
  [ -s "$prefix/$file" ] || fail "$file missing"
done
# Nothing of the build's own tools or tests.
[ ! -e "$prefix/bin/tarnwick-screenshots" ] || fail "tarnwick-screenshots installed"
ls "$prefix/bin" | grep -q _test && fail "a test installed"

desktop="$prefix/share/applications/tarnwick.desktop"
grep -qx 'Exec=tarnwick' "$desktop" || fail "desktop entry does not start tarnwick"
grep -qx 'Icon=tarnwick' "$desktop" || fail "desktop entry has no icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop entry not valid"
fi

caps=cap_net_admin,cap_net_raw=eip
for program in tarnwick tarnwick-sensor; do
  if [ "$(id -u)" -eq 0 ] && command -v getcap >/dev/null; then
    getcap "$prefix/bin/$program" | grep -q "$caps" || fail "$program has no capture capabilities"
  else
    echo "$log" | grep -q "sudo setcap cap_net_raw,cap_net_admin=eip $prefix/bin/$program" \
      || fail "no setcap hint for $program"
  fi
done
# The other programs capture nothing and get nothing.
if [ "$(id -u)" -eq 0 ] && command -v getcap >/dev/null; then
  [ -z "$(getcap "$prefix/bin/tarnwick-replay")" ] || fail "tarnwick-replay has capabilities"
fi
echo "install test passed"
