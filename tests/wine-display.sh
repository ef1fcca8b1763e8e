#!/usr/bin/env bash
# Runs a Windows test program under Wine on an X screen of its own (Xvfb)
# of the given depth, drawn by Wine's X11 driver in a prefix of its own: the
# tests' own prefixes draw with the null driver, which reports 32 bits per
# pixel whatever display mode is set. For the tests that need a display of
# another depth; HRL_DISPLAY_DEPTH tells the program the depth it was given.
#   wine-display.sh DEPTH PREFIX win32|win64 PROGRAM [ARGS...]
set -u
depth=$1 prefix=$2 arch=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
if [ "$arch" = win32 ]; then HRL_WINE=${HRL_WINE:-/usr/lib/wine/wine}; else HRL_WINE=${HRL_WINE:-/usr/lib/wine/wine64}; fi
export HRL_WINE WINEARCH=$arch HRL_DISPLAY_DEPTH=$depth
source "$here/../scripts/lib.sh"
source "$here/../scripts/runfolder.sh"
hrl_display_prefix "$prefix" >/dev/null

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
hrl_start_xvfb "$work" "$depth" || { echo "FAIL: no Xvfb display of depth $depth"; exit 1; }
timeout 300 "$HRL_WINE" "$@"
