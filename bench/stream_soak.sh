#!/bin/bash
# By hand: a soak of the simulated card's stream. RUNS runs (default 20) of
# SECONDS (default 60) each, in which the outside ASIO host streams with it
# and its own Wine server pinned to one core (CORE, default 0) beside
# nothing else of ours, the card's inputs hearing its outputs. A run holds
# when the host streamed to its end (exit 0: every switch it asked for came)
# and the card's play file holds at least the time asked; a stream that
# froze shows as a host that times out short of its switches and a play
# file that stops short. A line a run ("run N: ok|FROZE ...", the host's
# switches and system-time line, the play file's seconds), then the count.
#   bench/stream_soak.sh [RUNS] [SECONDS] [host options (size=256, rate=48000:before)]
# It runs in a copy of the build's Wine prefix (its own Wine server), so
# tests may run beside it.
set -uo pipefail
HRL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$HRL_ROOT/scripts/lib.sh"
hrl_wine_env win64
runs=${1:-20}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
bin="$HRL_BUILD/win64/Drv/Qvdrv"
core=${CORE:-0}
work=$(mktemp -d /tmp/hrl-stream-soak.XXXXXX)
cp -a "$WINEPREFIX" "$work/prefix"
export WINEPREFIX="$work/prefix"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
held=0
for n in $(seq "$runs"); do
  folder="$work/run$n"
  mkdir -p "$folder"
  cp "$bin/Qvdrv.dll" "$HRL_BUILD/win64/sim/machine/QvSim.dll" "$folder/"
  printf '[Board1]\nInput=loopback\n' > "$folder/QvSim.ini"
  wineserver -k >/dev/null 2>&1 || true
  taskset -c "$core" wineserver -p >/dev/null 2>&1
  winfolder=$("$HRL_WINE" winepath -w "$folder")
  timeout 60 "$HRL_WINE" regsvr32 /s "$winfolder\\Qvdrv.dll"
  code=0
  (cd "$folder" && timeout $((seconds * 3 + 120)) taskset -c "$core" "$HRL_WINE" "$bin/asio_host.exe" \
     "$winfolder\\report.txt" "$seconds" "$@") >/dev/null 2>&1 || code=$?
  played=$(soxi -D "$folder/QvSim board 0 play.wav" 2>/dev/null || echo 0)
  switches=$(sed -n 's/^switches //p' "$folder/report.txt" 2>/dev/null | tr -d '\r')
  systime=$(sed -n 's/^systime //p' "$folder/report.txt" 2>/dev/null | tr -d '\r')
  if [ "$code" = 0 ] && awk -v p="$played" -v s="$seconds" 'BEGIN { exit !(p >= s) }'; then
    verdict=ok
    held=$((held + 1))
  else
    verdict="FROZE (host exit $code)"
  fi
  echo "run $n: $verdict, switches ${switches:-none}, system time ${systime:-none}, card played ${played} s"
  timeout 60 "$HRL_WINE" regsvr32 /s /u "$winfolder\\Qvdrv.dll" >/dev/null 2>&1 || true
  rm -rf "$folder"
done
echo "$held of $runs runs streamed to their end"
