#!/bin/bash
# By hand: RUNS runs (default 20) of `scripts/run` playing the demo for
# SECONDS (default 60) of wall-clock time, HRL Mixer.exe with its Wine
# server and X server pinned to one core (CORE, default 0). A run holds
# when what the card played ("what played: ... (<s> s)", the card's output
# file of the demo's outputs) lasts at least SECONDS and the song position
# moved on; a frozen stream leaves the card's file short. A line a run,
# then the count. Each run's output is kept as run<N>.log in OUT (default
# a new folder under /tmp, named at the end), with the run folder's
# "QvSim stream counts.txt" and the board's reads of that run, and the
# lock orders the simulated kernel's check saw when the run folder's
# QvSim.ini has LockOrder=1 under [Machine] (the folder keeps the file),
# and, when the card's output stood still for 5 s while it should play,
# every thread's stack at that moment ("run<N> stacks.txt").
#   bench/demo_soak.sh [RUNS] [SECONDS]
set -uo pipefail
HRL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
seconds=${2:-60}
core=${CORE:-0}
out=${OUT:-$(mktemp -d /tmp/hrl-demo-soak.XXXXXX)}
mkdir -p "$out" || exit 1
held=0
# The form scripts/run plays: its run folder and the program's Wine prefix.
tree=${HRL_BUILD:-$HRL_ROOT/build}/win64 wine=/usr/lib/wine/wine64
[ -d "${HRL_BUILD:-$HRL_ROOT/build}/win/run" ] && tree=${HRL_BUILD:-$HRL_ROOT/build}/win wine=/usr/lib/wine/wine
run_folder=$tree/run
# While a run plays, a watcher of the card's output file (the newest):
# from Play to Stop (scripts/run's lines "... taken ... s after Play" and
# "Stop pressed ..."; before Play the file stands with the transport),
# when it has not grown for 5 s the stream froze, and every thread's stack
# in the program's prefix goes to "run<N> stacks.txt" (winedbg's "bt all",
# with the program's own frames named from its debug information).
watch_freeze() {
  local stacks=$1 log=$2 size=-1 still=0 now f
  until grep -q " s after Play$" "$log" 2>/dev/null; do sleep 1; done
  while sleep 1; do
    grep -q "^Stop pressed" "$log" && return
    # (scripts/run empties the run folder as it begins: a file may go.)
    f=$(ls -t "$run_folder"/QvSim\ board\ *\ out\ *.wav 2>/dev/null | head -1)
    [ -n "$f" ] && now=$(stat -c %s "$f" 2>/dev/null) || continue
    if [ "$now" = "$size" ]; then still=$((still + 1)); else still=0 size=$now; fi
    if [ "$still" -ge 5 ]; then
      WINEPREFIX=$tree/runprefix timeout 300 "$wine" winedbg --command "bt all" >"$stacks" 2>&1
      return
    fi
  done
}
for n in $(seq "$runs"); do
  log="$out/run$n.log"
  code=0
  : >"$log"  # not a log of an earlier soak in OUT
  watch_freeze "$out/run$n stacks.txt" "$log" &
  watcher=$!
  HRL_PLAY_SECONDS=$seconds taskset -c "$core" "$HRL_ROOT/scripts/run" >"$log" 2>&1 || code=$?
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  # The run folder's per-second logs of the board and the stream path:
  # which count stopped rising tells where a frozen stream broke.
  for f in "QvSim stream counts.txt" "QvSim board 0 out reads.txt" "QvSim lock order.txt"; do
    [ -f "$run_folder/$f" ] && cp "$run_folder/$f" "$out/run$n $f"
  done
  played=$(sed -n 's/^what played: .* (\([0-9.]*\) s), its spectrogram.*/\1/p' "$log" | sort -n | head -1)
  if [ "$code" = 0 ] && [ -n "$played" ] && ! grep -q "did not move on" "$log" &&
     awk -v p="$played" -v s="$seconds" 'BEGIN { exit !(p >= s) }'; then
    verdict=ok
    held=$((held + 1))
  else
    verdict="FROZE or failed (exit $code)"
  fi
  echo "run $n: $verdict, the card played ${played:-nothing} s"
done
echo "$held of $runs runs played to their end; logs in $out"
