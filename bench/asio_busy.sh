#!/bin/bash
# By hand: an outside ASIO host on the simulated machine, pinned with
# `taskset` to two cores that a busy loop each keeps busy at normal
# priority, the card's inputs hearing its outputs; asio_judge then says how
# many buffers the card played that were not the host's, how many of them
# the host was told of, and how the input lines up with the output.
#   bench/asio_busy.sh <seconds> [host options (size=64, rate=48000:before)] [-- QvSim.ini lines]
# Environment: CORES (default "0,1"), LOOPS (busy loops per core, default
# 1), NICE (the host's niceness, default 0; the test runs use -15 where the
# machine allows it), SIM (another QvSim.dll to run, to compare). The
# build's Wine server is started again on the same cores and niceness, as
# the host's own, and stopped at the end.
set -euo pipefail
HRL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$HRL_ROOT/scripts/lib.sh"
hrl_wine_env win64
bin="$HRL_BUILD/win64/Drv/Qvdrv"
seconds=$1; shift
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
ini="[Board1]"$'\n'"Input=loopback"
for line in "$@"; do ini+=$'\n'"$line"; done
cores=${CORES:-0,1}
folder=$(mktemp -d /tmp/hrl-asio-busy.XXXXXX)
loops=()
cleanup() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  timeout 30 "$HRL_WINE" regsvr32 /s /u "$("$HRL_WINE" winepath -w "$folder/Qvdrv.dll" 2>/dev/null)" >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$folder"
}
trap cleanup EXIT
wineserver -k >/dev/null 2>&1 || true
taskset -c "$cores" nice -n "${NICE:-0}" wineserver -p >/dev/null 2>&1
# QvSim.dll from its own target: the copy beside Qvdrv.dll is refreshed only
# when Qvdrv.dll is linked again.
cp "$bin/Qvdrv.dll" "${SIM:-$HRL_BUILD/win64/sim/machine/QvSim.dll}" "$folder/"
printf '%s\n' "$ini" > "$folder/QvSim.ini"
winfolder=$("$HRL_WINE" winepath -w "$folder")
timeout 60 "$HRL_WINE" regsvr32 /s "$winfolder\\Qvdrv.dll"
for core in ${cores//,/ }; do
  for _ in $(seq "${LOOPS:-1}"); do
    taskset -c "$core" bash -c 'while :; do :; done' &
    loops+=($!)
  done
done
(cd "$folder" && timeout $((seconds * 3 + 120)) taskset -c "$cores" nice -n "${NICE:-0}" "$HRL_WINE" "$bin/asio_host.exe" \
   "$winfolder\\report.txt" "$seconds" "${options[@]}") || echo "asio_host exit $?"
for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
loops=()
timeout 300 "$HRL_WINE" "$bin/asio_judge.exe" "$winfolder" || echo "asio_judge exit $?"
