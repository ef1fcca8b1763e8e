#!/usr/bin/env bash
# The exit scan of scripts/run and scripts/test (hrl_left_running,
# scripts/lib.sh) ends only what its own run started: of two processes
# with the build's Wine prefix, the one this run started is ended, and one
# started outside it (a sleep, as by another run on the same tree) lives on.
set -u
work=$(mktemp -d)
export HRL_BUILD=$work/build
source "$(dirname "$0")/lib.sh"
prefix=$HRL_BUILD/win64/wineprefix
mkdir -p "$prefix"
WINEPREFIX=$prefix env -u HRL_RUN_TAG sleep 600 &
foreign=$!
WINEPREFIX=$prefix sleep 600 &
own=$!
trap 'kill $foreign $own 2>/dev/null; rm -rf "$work"' EXIT
failures=0
hrl_left_running 1
wait $own 2>/dev/null
kill -0 $own 2>/dev/null && { echo "FAIL: the run's own process was left running"; failures=$((failures + 1)); }
kill -0 $foreign 2>/dev/null || { echo "FAIL: the process started outside the run was ended"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo PASS
exit $((failures > 0))
