#!/usr/bin/env bash
# Installs what scripts/build.sh built under the prefix it was configured
# with (/usr/local unless given otherwise), where the programs look for their
# data: the programs, their data, the desktop entry and its icons. The
# programs that capture get CAP_NET_RAW and CAP_NET_ADMIN, so the window
# captures without a root desktop session. Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
PREFIX=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/CMakeCache.txt)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO cmake --install build
# The applications menu and the icon theme pick up the new entry.
if command -v update-desktop-database >/dev/null; then
  $SUDO update-desktop-database -q "$PREFIX/share/applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null; then
  $SUDO gtk-update-icon-cache -q -t -f "$PREFIX/share/icons/hicolor" || true
fi
