#!/usr/bin/env bash
# Runs a program on a private X server whose desktop has a notification area:
# Xvfb, and trayer docking the icons as a panel would.
#   run-with-tray.sh PROGRAM [ARGS...]
set -euo pipefail
inner='
  trayer --edge bottom --align right --widthtype pixel --width 96 --height 24 \
         --SetDockType true --transparent false >/dev/null 2>&1 &
  tray=$!
  trap "kill $tray 2>/dev/null || true" EXIT
  "$@"
'
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" run-with-tray "$@"
