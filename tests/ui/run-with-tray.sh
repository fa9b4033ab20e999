#!/usr/bin/env bash
# Runs a program on a private X server whose desktop has a window manager
# (openbox, when installed) and a notification area: Xvfb, and trayer docking
# the icons as a panel would.
#   run-with-tray.sh PROGRAM [ARGS...]
set -euo pipefail
inner='
  pids=()
  trap "kill \${pids[*]} 2>/dev/null || true" EXIT
  if command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    # until it manages the screen
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
  fi
  trayer --edge bottom --align right --widthtype pixel --width 96 --height 24 \
         --SetDockType true --transparent false >/dev/null 2>&1 &
  pids+=($!)
  "$@"
'
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inner" run-with-tray "$@"
