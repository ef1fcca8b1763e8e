# The run folder of HRL Mixer.exe under Wine, as scripts/run and the
# program's user-interface test prepare it. Sourced, not run; $HRL_WINE
# names the Wine to run the build's programs with.
hrl_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# hrl_ui_checks ARCH [TOOL...]: the checks a UI test script makes before it
# starts: WINEARCH set to ARCH (win64 when empty) and HRL_WINE to its Wine,
# both exported; a skip (exit 77) when Xvfb, xdotool, python3, a TOOL or
# that Wine is missing.
hrl_ui_checks() {
  export WINEARCH=${1:-win64}
  shift
  if [ "$WINEARCH" = win32 ]; then HRL_WINE=${HRL_WINE:-/usr/lib/wine/wine}; else HRL_WINE=${HRL_WINE:-/usr/lib/wine/wine64}; fi
  export HRL_WINE
  local tool
  for tool in Xvfb xdotool python3 "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  [ -x "$HRL_WINE" ] || { echo "SKIP: no Wine at $HRL_WINE"; exit 77; }
}

# hrl_ui_begin BUILD NAME PREFIX: what a UI test script NAME sets up once
# its checks passed: PREFIX its Wine prefix
# (hrl_display_prefix); a work folder $work with $run, the run folder's
# place, and $work/fb, the screen's folder; at exit (an interrupt or a
# time-out too) the prefix's Wine server and the X server stopped, what the
# script's own hrl_ui_undo does (when it has one) done, and $work removed.
# `winfind` asks the build's winfind.exe; `fail` reports a failed check and
# counts it in $failures.
hrl_ui_begin() {
  hrl_ui_build=$1
  hrl_display_prefix "$3" >/dev/null
  work=$(mktemp -d)
  run=$work/run
  mkdir -p "$work/fb"
  xvfb_pid=
  failures=0
  trap hrl_ui_end EXIT
  trap 'exit 1' INT TERM
}
hrl_ui_end() {
  local status=$?
  set +e  # every step runs, whatever the one before found
  # A program the script closed ends on its own, and is given up to 30 s
  # for it (a loaded machine takes seconds to tear a Wine process down):
  # ended by force, the shell that started it reports it killed, in the
  # script's output after its verdict.
  local end=$((SECONDS + 30))
  while hrl_ui_program_running && [ "$SECONDS" -lt "$end" ]; do sleep 0.2; done
  hrl_ui_judge_runs || status=1
  wineserver -k >/dev/null 2>&1
  hrl_stop_xvfb
  declare -F hrl_ui_undo >/dev/null && hrl_ui_undo
  rm -rf "$work"
  exit $status
}
# hrl_ui_start LIMIT [NAME=VALUE...]: starts HRL Mixer.exe in $run under
# $HRL_WINE with the simulated machine (QVDRV_SIMULATION=1) and the given
# environment, for at most LIMIT seconds, in the background. Its whole
# output is kept ($work/program-N.log for the Nth start; $work/program.log
# names the latest) and, once it ended, its exit status
# ($work/program-N.status). At the script's end (hrl_ui_end) a program
# whose output shows a crash, or that ended with a status other than 0,
# fails the script, whatever its checks found.
hrl_ui_runs=0
hrl_ui_start() {
  local limit=$1
  shift
  hrl_ui_runs=$((hrl_ui_runs + 1))
  local log=$work/program-$hrl_ui_runs.log done=$work/program-$hrl_ui_runs.status
  ln -sfn "program-$hrl_ui_runs.log" "$work/program.log"
  (cd "$run" && env QVDRV_SIMULATION=1 "$@" timeout "$limit" "$HRL_WINE" "HRL Mixer.exe" >"$log" 2>&1
   echo $? >"$done.new" && mv "$done.new" "$done") &
}
# The programs hrl_ui_start started, judged: each one's output by the test
# judge's crash lines (scripts/testjudge.py), and each one that ended by
# its exit status (one still running was left to the script's end, which
# stops it). Says what it found; false when any failed.
hrl_ui_judge_runs() {
  local n ok=0 bad why code
  for ((n = 1; n <= hrl_ui_runs; n++)); do
    bad=0
    why=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import testjudge
for line in open(sys.argv[2], errors="replace"):
    if any(p.search(line.rstrip("\r\n")) for p in testjudge.CRASH): print(line.strip()); break' \
      "$hrl_scripts" "$work/program-$n.log" 2>/dev/null)
    if [ -n "$why" ]; then
      echo "FAIL: HRL Mixer.exe (start $n) crashed: $why"
      bad=1
    fi
    if [ -f "$work/program-$n.status" ]; then
      code=$(cat "$work/program-$n.status")
      if [ "$code" != 0 ]; then
        echo "FAIL: HRL Mixer.exe (start $n) ended with exit status $code"
        bad=1
      fi
    fi
    if [ "$bad" != 0 ]; then
      ok=1
      echo "its last output:"
      tail -n 20 "$work/program-$n.log" 2>/dev/null | sed 's/^/  /'
    fi
  done
  return "$ok"
}
# True while HRL Mixer.exe runs in this script's prefix.
hrl_ui_program_running() {
  local p argv0
  for p in /proc/[0-9]*; do
    { IFS= read -r -d '' argv0 <"$p/cmdline"; } 2>/dev/null || continue  # a process may end meanwhile
    [ "${argv0##*\\}" = "HRL Mixer.exe" ] || continue
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null && return 0
  done
  return 1
}
winfind() {
  [ -n "${hrl_wf_in:-}" ] && [ ! -e "$work/wf.ended" ] && { hrl_winfind_ask "$@"; return; }
  timeout 30 "$HRL_WINE" "$hrl_ui_build/mixer/demo/winfind.exe" "$@" 2>/dev/null | tr -d '\r'
}
# hrl_winfind_serve: from now on `winfind` asks one winfind.exe that stays
# (`winfind serve`, on two pipes of $work) instead of starting Wine for each
# question, which costs a quarter of a second on a quiet machine and
# seconds on a loaded one. Called from the script's own shell (not a
# subshell), after the program started. The server is a program of the
# prefix: hrl_winfind_end ends it before a wait for the prefix's programs
# to end (wineserver -w).
hrl_winfind_serve() {
  rm -f "$work/wf.in" "$work/wf.out" "$work/wf.ended"
  mkfifo "$work/wf.in" "$work/wf.out" || return 1
  timeout 2700 "$HRL_WINE" "$hrl_ui_build/mixer/demo/winfind.exe" serve <"$work/wf.in" >"$work/wf.out" 2>/dev/null &
  hrl_wf_pid=$!
  exec {hrl_wf_in}>"$work/wf.in" {hrl_wf_out}<"$work/wf.out"
}
hrl_winfind_end() {
  [ -n "${hrl_wf_in:-}" ] || return 0
  exec {hrl_wf_in}>&- {hrl_wf_out}<&-
  hrl_wf_in=
  wait "$hrl_wf_pid"
}
# One question to the server: its answer, and its exit code as the status.
# A server that gives no answer within 30 s (the single call's limit) is
# ended: the question fails, and the questions after it start winfind.exe
# each, as without a server (marked by a file: a question asked in a
# command substitution runs in a subshell of its own).
hrl_winfind_ask() {
  local IFS=$'\t' line
  printf '%s\n' "$*" >&"$hrl_wf_in"
  while IFS= read -r -t 30 -u "$hrl_wf_out" line; do
    line=${line%$'\r'}
    [ "${line:0:1}" = $'\x1e' ] && return "${line:1}"
    printf '%s\n' "$line"
  done
  echo "winfind serve gave no answer within 30 s: ended" >&2
  : >"$work/wf.ended"
  kill "$hrl_wf_pid" 2>/dev/null
  return 1
}
# hrl_ui_idle [CLASS]: paces input by the program instead of the clock:
# waits until the thread of the program's window CLASS (the main frame
# unless given) has handled what the inputs before led to and is waiting
# for the next (winfind idle), for at most 20 s; fails when it was not idle
# by then or has no such window (a check after it says what was missed).
hrl_ui_idle() { winfind idle "${1:-QV_WC200}" 20000 >/dev/null; }
# hrl_menus_open N: at least N menus (a popup menu and its open submenus,
# a window of class #32768 each) show now. A key meant for a menu is sent
# only once its menu shows: before that it goes to the window below.
hrl_menus_open() { [ "$(winfind count '#32768')" -ge "$1" ]; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
  [ -n "${hrl_ui_faildir:-}" ] && hrl_ui_failure_shot "$*"
}

# hrl_ui_keep_failures DIR: from here on every failed check (fail) leaves in
# DIR, emptied first, the screen at that moment (fail-N.png) and the windows
# shown then, with the one that has the keyboard (fail-N.txt): a failure in
# a whole test run can be read afterwards. Nothing is written while the
# checks pass.
hrl_ui_keep_failures() {
  hrl_ui_faildir=$1
  rm -rf "$hrl_ui_faildir"
  mkdir -p "$hrl_ui_faildir" || hrl_ui_faildir=
}
hrl_ui_failure_shot() {
  local base=$hrl_ui_faildir/fail-$failures w
  [ -f "$work/fb/Xvfb_screen0" ] && python3 "$hrl_scripts/xwd2png.py" "$work/fb/Xvfb_screen0" "$base.png"
  {
    echo "FAIL: $1"
    echo "at $(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "X keyboard focus: $(xdotool getwindowfocus getwindowname 2>/dev/null || echo none)"
    echo "Wine's focus: $(winfind focus)"
    echo "visible titled windows (id, title, geometry):"
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      echo "  $w \"$(xdotool getwindowname "$w" 2>/dev/null)\" $(xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ')"
    done
  } >"$base.txt" 2>&1
  echo "  (the screen and windows at this failure: $base.png, $base.txt)"
  # The windows also in the output, which is all a far run keeps.
  sed '1d; s/^/  | /' "$base.txt"
}

# hrl_start_xvfb DIR [DEPTH]: an X server of its own, its 1024x768 screen
# of DEPTH bits (24 unless given) kept in DIR/Xvfb_screen0; exports DISPLAY
# and sets xvfb_pid (the caller stops it with hrl_stop_xvfb). The display
# number is drawn from 100-899 (Wine's X11 driver here would not open
# display :0, the one a server picking the lowest free number takes), and
# the server names it on the descriptor given once it accepts clients; one
# that finds the number taken ends, and another number is tried; one that
# names none within a minute (a loaded machine) is stopped, and another
# started. A server unlinks its screen file by name when it ends, also one
# stopped before it named its display: each try has a folder of its own
# (DIR/try-N; DIR/Xvfb_screen0 links to the screen of the one that named
# its display), and a try's server has ended before the next starts. Fails
# when none was named.
hrl_start_xvfb() {
  local dir=$1 depth=${2:-24} try fb end
  mkdir -p "$dir"
  hrl_xvfb_dirs+=("$dir")
  for try in 1 2 3 4 5 6 7 8; do
    fb=$dir/try-$try
    rm -rf "$fb"
    mkdir -p "$fb"
    exec 3> "$fb/display"
    Xvfb ":$((100 + RANDOM % 800))" -displayfd 3 -screen 0 "1024x768x$depth" -fbdir "$fb" -nolisten tcp \
      >/dev/null 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    end=$((SECONDS + 60))
    until [ -s "$fb/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$SECONDS" -ge "$end" ]; do
      sleep 0.1
    done
    if [ -s "$fb/display" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
      ln -sfn "try-$try/Xvfb_screen0" "$dir/Xvfb_screen0"
      export DISPLAY=:$(head -1 "$fb/display")
      return 0
    fi
    hrl_stop_xvfb
    rm -rf "$fb"
  done
  return 1
}

# hrl_stop_xvfb: ends the server hrl_start_xvfb started (xvfb_pid) and waits
# until it has; one that has not ended within half a minute of being asked
# is killed.
hrl_stop_xvfb() {
  [ -n "${xvfb_pid:-}" ] || return 0
  local end=$((SECONDS + 30))
  # The server may have ended already: no step here may fail the caller.
  kill "$xvfb_pid" 2>/dev/null || true
  while kill -0 "$xvfb_pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  kill -KILL "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

# hrl_await LIMIT CHECK...: runs the check every 0.2 s until it holds, for
# at most LIMIT seconds; fails when it never held.
hrl_await() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.2
  done
}

# hrl_x_focused WINDOW: WINDOW has the X input focus.
hrl_x_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# hrl_focus_after_click WINDOW: after a click on WINDOW, the X input focus
# is on it. The test screens have no window manager: where the click left
# the focus elsewhere (it went with a window that closed, or there is none),
# WINDOW is given the focus, as a click-to-focus manager would.
hrl_focus_after_click() {
  hrl_await 1 hrl_x_focused "$1" || timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || true
}

# hrl_ui_pass NAME COMMAND...: a pass of the transport whose output the
# script judges (a Play or a recording from the song's start), made by
# COMMAND. A machine too loaded to feed the native stream in time has it
# miss halves of its buffer, which the program reports: each run in its
# debug log (Log/QVBUG.LOG, the lines tests/missedline.txt defines),
# written while the transport plays on, and, when the stream's buffer
# reserve runs out, by stopping the transport with a box. A pass with such
# a report is named, a box is closed with OK as a person would, the
# program's state is put back (the script's redo_NAME, where the pass
# changed it) and the pass made again from the song's start (the script's
# locate_start), up to three times. The checks that failed in it stay
# counted: the log's report explains the output the script judges after
# the pass, not a check that failed during it; only a pass the box stopped
# had its checks judge a pass the program cut short. Otherwise the status is
# COMMAND's. The log is written every half second and before every start
# of the native devices; a pass ends a second after its Stop, so it holds
# the pass's runs by then.
hrl_ui_overload_text="Recorder engine processing power limit reached."
hrl_ui_overloaded() { [[ "$(winfind text '#32770' '#65535')" == "$hrl_ui_overload_text"* ]]; }
# The reported runs' lines of the debug log LOG (default: the run folder's).
hrl_missed_lines() {
  local pattern
  pattern=$(sed -n 's/^pattern //p' "$HRL_ROOT/tests/missedline.txt")
  tr -d '\r' <"${1:-$run/Log/QVBUG.LOG}" 2>/dev/null | grep -E "$pattern"
}
hrl_ui_missed() { hrl_missed_lines | wc -l; }
hrl_ui_pass() {
  local name=$1 try counted status missed box
  shift
  for try in 1 2 3; do
    counted=$failures
    missed=$(hrl_ui_missed)
    "$@"
    status=$?
    box=
    hrl_ui_overloaded && box=1
    if [ -z "$box" ] && [ "$(hrl_ui_missed)" = "$missed" ]; then return "$status"; fi
    echo "the $name pass (try $try) had halves the native stream missed:" \
      "${box:+$hrl_ui_overload_text }$(hrl_missed_lines | tail -n +$((missed + 1)) | tr '\n' ';')" \
      "($((failures - counted)) of its checks failed;${box:+ not} counted)"
    if [ -n "$box" ]; then
      failures=$counted
      xdotool key Return
      hrl_await 30 eval '! hrl_ui_overloaded' || { fail "OK left the processing power report open"; return 1; }
    fi
    declare -F "redo_$name" >/dev/null && "redo_$name"
    [ "$try" -lt 3 ] && locate_start
  done
  fail "the native stream missed halves in three $name passes in a row"
}

# hrl_display_prefix_make PREFIX: makes PREFIX a display prefix with
# wineboot, unless it is ready.
hrl_display_prefix_make() {
  export WINEPREFIX=$1
  [ -f "$WINEPREFIX/.hrl-ready" ] && return 0
  # Made whole or not at all: a half-made prefix (an earlier run cut
  # short) is made again. The bounds are generous, since the first run
  # of a fresh clone makes the prefix on a machine that may be busy.
  echo "creating Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  local reg=(timeout 600 "$HRL_WINE" reg add)
  timeout 1800 "$HRL_WINE" wineboot -i >/dev/null 2>&1 || true
  timeout 600 wineserver -w || true
  local failed=
  "${reg[@]}" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 ||
    failed="its crash-dialog setting"
  "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
    failed="${failed:-its window-manager setting}"
  # The server ends once the prefix's programs have; its own status says
  # nothing about the prefix.
  timeout 600 wineserver -w || true
  [ -f "$WINEPREFIX/system.reg" ] || failed="${failed:-wineboot (no system.reg)}"
  if [ -n "$failed" ]; then
    echo "the Wine prefix $WINEPREFIX was not made: $failed failed or timed out" >&2
    return 1
  fi
  touch "$WINEPREFIX/.hrl-ready"
}

# hrl_display_prefix PREFIX: makes PREFIX the Wine prefix (created once)
# of programs that draw on the X display; the tests' prefix has the null
# graphics driver. No crash dialog, no window-manager wait, and Wine's
# symbol font for the caption buttons (see hrl_wine_fonts in lib.sh). The
# display prefixes beside it are copies (hrl_prefix_clone) of one made by
# wineboot, "displayprefix" in the same folder, made by the first script
# that needs it while the others wait.
hrl_display_prefix() {
  export WINEPREFIX=$1
  if [ ! -f "$WINEPREFIX/.hrl-ready" ]; then
    local base=${1%/*}/displayprefix
    if [ "$1" != "$base" ]; then
      (exec 9>"$base.lock" && flock 9 && hrl_display_prefix_make "$base") || return 1
      echo "creating Wine prefix $WINEPREFIX from $base"
      hrl_prefix_clone "$base" "$WINEPREFIX" || return 1
      export WINEPREFIX=$1
    else
      hrl_display_prefix_make "$base" || return 1
    fi
  fi
  # Text files open in the system's text viewer, as on a Windows
  # installation: this Wine's prefix has the viewer's class but does not
  # give the extension to it.
  if ! grep -qF '[Software\\Classes\\.txt]' "$WINEPREFIX/system.reg"; then
    timeout 600 "$HRL_WINE" reg add 'HKLM\Software\Classes\.txt' /ve /d txtfile /f >/dev/null 2>&1
    timeout 600 wineserver -w || true
  fi
  hrl_wine_fonts
}

# hrl_run_folder BUILD RUN WINDOW: makes RUN a folder the program starts in
# from the Windows build tree BUILD: the program, its device library with
# the simulated machine, the libraries it loads, the ini file naming the
# folders (the main window at WINDOW, an ini "Window" value) and the
# simulated units, a skin, the Take folders and the module folders with the
# main element module and the time module.
hrl_run_folder() {
  local build=$1 run=$2 window=$3
  local bin=$build/mixer/shell/win32
  mkdir -p "$run"/{Arr,Wav,Wvf,Mix,Log,NoiseGate,Avi,Takes,Skins,Exvora,MixElem} || return 1
  cp "$bin/HRL Mixer.exe" "$bin/HRL Mixer Readme.txt" "$bin/Qvdrv.dll" "$build/sim/machine/QvSim.dll" "$run/" || return 1
  # The native engine, the MIDI and automation log libraries (the mixer's
  # knobs exist only with the latter), the MIDI file reader (tempo-map
  # imports) and the outside stand-ins the program loads by name.
  cp "$bin/qvNatDev.dll" "$bin/qvNatRec.dll" "$bin/qvMidRec.dll" "$bin/QvConInt.dll" \
     "$bin/QvVPlayer.dll" "$build/logs/qvMxAut/qvMxAut.dll" "$build/outside/MidiFile/MidiFile.dll" "$run/" || return 1
  cp "$build/timemodule/Qveolp1.dll" "$run/Exvora/" || return 1
  # The main element module, found in the mixer's module folder. The native
  # track element is qvNatRec.dll's other face: the second module folder is
  # the program's own, where qvNatDev.dll loads it, so that the mixer binds
  # the same library whose recorders play. The mixer's hardware is the
  # simulated machine's default Corbelle card (QvSim.ini absent), named as
  # the units' card, so that the mixer's elements are placed on its DSPs.
  cp "$build/elements/Qvmxel1/Qvmxel1.dll" "$run/MixElem/" || return 1
  cat > "$run/HRLMixerDef.INI" <<INI
[MainWnd]
Iffv=IFFV1.3
Window=$window
SkinPath=Skins\\
ArrFilePath=.\\Arr\\
WavFilePath=.\\Wav\\
WvFormFilePath=.\\Wvf\\
MixFilePath=.\\Mix\\
LogFilePath=.\\Log\\
NgtFilePath=.\\NoiseGate\\
VideoFilePath=.\\Avi\\
DomainDirectory1=.\\Takes\\
RecordProcessDirectory=.\\Takes\\
MixElemLibPath=MixElem\\
MixElemLibPath2=.\\
ExvoraLibPath=Exvora\\
QV32DevicePath=Qvdev0
CorbDevicePath=Qvcbl0
INI
  cat > "$run/Skins/HRL Mixer.skn" <<'SKN'
[MixWnd]
col_Background=#3B4252
col_Column_Background=#4C566A
col_Column_Text=#ECEFF4
[ToolWnd]
col_Background=#D8DEE9
col_Border_Top=#FFFFFF
col_Border_Bottom=#4C566A
SKN
  sed -i 's/$/\r/' "$run/HRLMixerDef.INI" "$run/Skins/HRL Mixer.skn"
}

# hrl_run_demo BUILD RUN: the demo arrangement (Arr\Demo.ARR) and its Takes
# (Takes\Demo *), and the default mix (Mix\Default.MIX), written into RUN
# by HRLDemo.exe through the program's own model whenever the writer is
# newer than the files.
hrl_run_demo() {
  local maker=$1/mixer/demo/HRLDemo.exe run=$2
  local arr=$run/Arr/Demo.ARR mix=$run/Mix/Default.MIX
  if [ ! -f "$arr" ] || [ ! -f "$mix" ] || [ "$maker" -nt "$arr" ] || [ "$maker" -nt "$mix" ]; then
    (cd "$run" && timeout 120 "$HRL_WINE" "$maker" 'Takes\' 'Arr\Demo.ARR' 'Mix\Default.MIX') || return 1
    # The writer ran with no screen: its Wine server, with a desktop on no
    # display, must be gone before a program is started on a screen, or the
    # program would join that desktop and show nothing.
    timeout 120 wineserver -w || true
  fi
}

# hrl_ui_demo_folder BUILD RUN WINDOW: a UI test's run folder (hrl_run_folder,
# the main window placed as WINDOW) with the demo written into it; the test
# script ends failed when either cannot be made.
hrl_ui_demo_folder() {
  hrl_run_folder "$1" "$2" "$3" || { echo "FAIL: no run folder"; exit 1; }
  hrl_run_demo "$1" "$2" >/dev/null || { echo "FAIL: HRLDemo.exe wrote no demo"; exit 1; }
}

# hrl_tempo_midi FILE: a valid standard MIDI file holding a tempo map of
# 100 BPM in 3/4 from its start.
hrl_tempo_midi() {
  python3 - "$1" <<'PY'
import struct, sys
track = bytes([0, 0xFF, 0x51, 3]) + (600000).to_bytes(3, 'big') \
      + bytes([0, 0xFF, 0x58, 4, 3, 2, 24, 8]) + bytes([0, 0xFF, 0x2F, 0])
open(sys.argv[1], 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk'
                              + struct.pack('>I', len(track)) + track)
PY
}

# hrl_win_path PATH: the Windows path of a file of this machine (Wine's
# drive Z: is /).
hrl_win_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
