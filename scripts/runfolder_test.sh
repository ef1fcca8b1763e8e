#!/usr/bin/env bash
# hrl_ui_pass (scripts/runfolder.sh) on passes made up here: each case a
# pass that writes debug log lines and fails checks, with the failures
# and tries due. A pass redone for a reported run keeps the checks that
# failed in it; a run without a location is no report; a box that stopped
# the pass stands for its checks.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/runfolder.sh"
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/Log"
played='Native device 1 missed 2 halves at 1500 ms: half 12, location 45056, played'
tail_run='Native device 1 missed 1 halves at 1900 ms: half 30, location 118784'
late='Native device 1 missed 0 halves at 2700 ms: half 9, location 32768, played, filled late: its first 448 frames played stale'
unplaced='Native device 1 missed 0 halves at 40 ms: half 1, location -1, filled late: its first 448 frames played stale'
# The made-up program: no box unless a case shows one, which OK closes.
shown=
hrl_ui_overloaded() { [ -n "$shown" ]; }
xdotool() { shown=; }
hrl_await() { ! hrl_ui_overloaded; }
locate_start() { :; }
fail() { failures=$((failures + 1)); }
# pass_made: try k (from 1) writes the log lines $lines_k (';' between
# lines), fails $fails_k checks, shows the box when $box_k is set.
pass_made() {
  tries=$((tries + 1))
  local l f b
  eval "l=\${lines_$tries:-} f=\${fails_$tries:-0} b=\${box_$tries:-}"
  [ -n "$l" ] && tr ';' '\n' <<<"$l" | sed 's/$/\r/' >>"$run/Log/QVBUG.LOG"
  for ((i = 0; i < f; ++i)); do fail; done
  shown=$b
  return 0
}
bad=0
# case NAME FAILURES TRIES VAR=VALUE...
case_() {
  local name=$1 want_failures=$2 want_tries=$3
  shift 3
  unset lines_1 lines_2 lines_3 fails_1 fails_2 fails_3 box_1 box_2 box_3
  local v
  for v in "$@"; do eval "$v"; done
  : >"$run/Log/QVBUG.LOG"
  failures=0 tries=0 shown=
  hrl_ui_pass made pass_made >/dev/null
  if [ "$failures" != "$want_failures" ] || [ "$tries" != "$want_tries" ]; then
    echo "FAIL: $name: $failures failures in $tries tries, not $want_failures in $want_tries"
    bad=$((bad + 1))
  else
    echo "ok: $name"
  fi
}
case_ 'a clean pass' 0 1
case_ 'a failed check, nothing reported' 1 1 fails_1=1
case_ 'a reported run, then a clean pass' 0 2 "lines_1='$played'"
case_ 'a failed check in a pass redone for a reported run stays counted' 1 2 "lines_1='$played'" fails_1=1
case_ 'a run after the tracks ended is a report' 0 2 "lines_1='$tail_run'"
case_ 'a late fill with its head is a report' 0 2 "lines_1='$late'"
case_ 'a run without a location is none' 0 1 "lines_1='$unplaced'"
case_ 'a pass the box stopped: its checks judged a pass cut short' 0 2 fails_1=2 box_1=1
case_ 'three passes reported in a row fail' 1 3 "lines_1='$played'" "lines_2='$played'" "lines_3='$played'"
[ "$bad" -eq 0 ] || exit 1
echo PASS
