#!/usr/bin/env bash
# The real HRL Mixer.exe under Wine on an Xvfb screen, driven by real input
# events (xdotool) in the run folder of scripts/run: the demo opened through
# the file dialog, the transport bar's Play, Stop and Record buttons, a
# record track created in the arrange window's track column by its context
# menu, undone and redone by keys, armed and disarmed by clicks, a menu
# opened and chosen with the mouse, Save As of the arrangement through the
# file dialog, a zoom button, quit; then a restart, which must bring back
# the arrangement, the windows and the zoom as they were left. Pictures of
# the screen are checked for the lamps, the record buttons and for windows
# that show nothing.
#   app_ui_test.sh BUILD_DIR win32|win64   (the Windows build tree and its Wine)
set -u
build=$1
export WINEARCH=${2:-win64}
if [ "$WINEARCH" = win32 ]; then HRL_WINE=${HRL_WINE:-/usr/lib/wine/wine}; else HRL_WINE=${HRL_WINE:-/usr/lib/wine/wine64}; fi
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$HRL_WINE" ] || { echo "SKIP: no Wine at $HRL_WINE"; exit 77; }

source "$here/../../../../scripts/lib.sh"
source "$here/../../../../scripts/runfolder.sh"
export HRL_WINE
hrl_display_prefix "$build/uiprefix" >/dev/null

# The run folder of scripts/run with the demo and the default mix, which
# start-up opens; the demo is opened with File > Open.
work=$(mktemp -d)
run=$work/run
mkdir -p "$work/fb"
hrl_run_folder "$build" "$run" '1 0 0 900 640 1' || { echo "FAIL: no run folder"; exit 1; }
hrl_run_demo "$build" "$run" >/dev/null || { echo "FAIL: HRLDemo.exe wrote no demo"; exit 1; }
printf 'ActMix=%s\r\n' "$(hrl_win_path "$run/Mix/Default.MIX")" >> "$run/HRLMixerDef.INI"
winfind() { timeout 30 "$HRL_WINE" "$build/mixer/demo/winfind.exe" "$@" 2>/dev/null | tr -d '\r'; }

xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A free display number: Xvfb refuses one that is taken.
for try in 1 2 3 4 5; do
  display=:$((100 + RANDOM % 800))
  Xvfb "$display" -screen 0 1024x768x24 -fbdir "$work/fb" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  kill -0 "$xvfb_pid" 2>/dev/null && break
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "FAIL: no Xvfb display"; exit 1; }
export DISPLAY=$display

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
shots=${HRL_UI_SHOTS:-}
shot() { [ -n "$shots" ] && python3 "$here/../../../../scripts/xwd2png.py" "$work/fb/Xvfb_screen0" "$shots/$1.png"; }
pixel() { python3 "$here/screen.py" "$work/fb/Xvfb_screen0" pixel "$@"; }
colours() { python3 "$here/screen.py" "$work/fb/Xvfb_screen0" colours "$@"; }
# The first window whose title matches, waited for up to 30 s.
find_window() {
  local w=
  for _ in $(seq 1 150); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
start_program() {
  (cd "$run" && QVDRV_SIMULATION=1 timeout 300 "$HRL_WINE" "HRL Mixer.exe" >/dev/null 2>&1 &)
  # The splash window has the frame's title too: the frame is the one
  # shown once the arrange window is.
  arrange=$(find_window '^Arrange - ') || { echo "FAIL: no arrange window"; exit 1; }
  sleep 2
  frame=$(find_window '^HRL Mixer$') || { echo "FAIL: no main frame"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$frame")"
  frame_h=$HEIGHT
}
# A click at a point of the frame; the pointer then moves off the program so
# that it covers no pixel a check reads.
click() {
  xdotool mousemove --window "$frame" "$1" "$2" click 1
  xdotool mousemove 1010 750
  sleep "${3:-0.5}"
}
# Keys go to the window that has the focus: the frame, after a click on an
# empty place of it.
keys() {
  click 880 300 0.3
  xdotool key --delay 100 "$@"
  sleep 0.5
}
# The transport bar's buttons lie along the frame's bottom edge.
button_y() { echo $((frame_h - 19)); }
quit_program() {
  keys alt+x
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name '^HRL Mixer$' >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  fail "the program did not end on Alt+X"
}
black() { python3 "$here/screen.py" "$work/fb/Xvfb_screen0" black "$@"; }
# Opens a window or box by keys and checks that it shows something: more
# than two colours, less than half of it black. Leaves it open; prints its id.
opens_and_paints() {
  local what=$1; shift
  local before after new
  before=$(xdotool search --onlyvisible --name . 2>/dev/null | sort)
  keys "$@"
  sleep 0.5
  after=$(xdotool search --onlyvisible --name . 2>/dev/null | sort)
  new=$(comm -13 <(echo "$before") <(echo "$after") | head -1)
  [ -n "$new" ] || { fail "$what opened no window"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$new")"
  local w=$((X + WIDTH > 1024 ? 1024 - X : WIDTH)) h=$((Y + HEIGHT > 768 ? 768 - Y : HEIGHT))
  shot "window-$what"
  [ "$(colours "$X" "$Y" "$w" "$h")" -gt 2 ] || fail "$what shows a blank window"
  [ "$(black "$X" "$Y" "$w" "$h")" -lt 50 ] || fail "$what shows a black window"
  echo "$new"
}
# A box or dialog ended with its default button (or Escape).
dismiss() { xdotool key "${1:-Return}"; sleep 0.5; }

ini_value() { tr -d '\r' < "$run/HRLMixerDef.INI" | sed -n "/^\[$1\]/,/^\[/p" | sed -n "s/^$2=//p" | head -1; }

start_program
shot start
# The arrange window stands in front of the frame and paints.
[ "$(colours 20 130 500 300)" -gt 2 ] || fail "the arrange window shows nothing at start-up"
# File > Open by its key, the demo's path typed into the file dialog: the
# arrange window names it and stays in front of the frame.
keys ctrl+o
find_window '^Open$' >/dev/null || fail "Ctrl+O opened no file dialog"
sleep 1
xdotool type --delay 20 "$(hrl_win_path "$run/Arr/Demo.ARR")"
xdotool key Return
for _ in $(seq 1 50); do
  [ "$(xdotool getwindowname "$arrange")" = "Arrange - Demo.ARR" ] && break
  sleep 0.2
done
sleep 1
shot demo
[ "$(xdotool getwindowname "$arrange")" = "Arrange - Demo.ARR" ] || fail "File > Open did not open the demo"
[ "$(colours 20 130 500 300)" -gt 2 ] || fail "the arrange window went behind the frame after File > Open"
# Play: the play lamp lights (green), the position display moves.
y=$(button_y)
click 139 "$y" 1.5
shot playing
# The lamp's colour, read beside the button's symbol.
read -r r g b < <(pixel 127 $((y - 5)))
[ "$g" -gt 150 ] && [ "$r" -lt 100 ] || fail "the play lamp is not lit during Play ($r $g $b)"
click 101 "$y" 1
read -r r g b < <(pixel 127 $((y - 5)))
[ "$g" -lt 100 ] || fail "the play lamp stays lit after Stop ($r $g $b)"
# A click on the frame leaves the arrange window in front.
click 880 300
[ "$(colours 20 130 500 300)" -gt 2 ] || fail "the arrange window went behind the frame after a click on it"

# Record-arm in the arrange window's track column. Rows of 13 pixels and
# a gap of 2 begin below the ruler and the marker bar (33 pixels); a row's
# record button is at x 29..39 of the column, its dot centred near x 34,
# 6 pixels below the row's top.
read -r col_x col_y _ _ <<<"$(winfind rect ArrWnd_WC class:ArrColWnd_WC)"
[ -n "${col_x:-}" ] || { fail "no track column"; col_x=0 col_y=0; }
row_top=$((col_y + 34 + 7 * 15))  # track 8: no Part of the demo lies there
header() { pixel $((col_x + 5)) $((row_top + 6)); }
dot() { pixel $((col_x + 34)) $((row_top + 6)); }
column_click() {
  xdotool mousemove "$1" "$2" click "$3"
  sleep 0.8
}
empty=$(header)
# Track 8 gets record track 1 (the default mix's first column records it)
# through the header's context menu: Create Record Track > Audio > Mono >
# Track 1.
column_click $((col_x + 10)) $((row_top + 6)) 3
xdotool key --delay 100 Down Right Right Right Return
xdotool mousemove 1010 750
sleep 0.8
shot record-track
assigned=$(header)
[ "$assigned" != "$empty" ] || fail "the context menu gave track 8 no record track"
read -r r g b < <(dot)
[ "$r" -gt 60 ] && [ "$r" = "$g" ] || fail "the new record track's button shows no present dot ($r $g $b)"
# Undo takes the assignment away, Redo brings it back.
keys ctrl+z
[ "$(header)" = "$empty" ] || fail "Ctrl+Z left the record track assigned"
keys ctrl+y
[ "$(header)" != "$empty" ] || fail "Ctrl+Y did not assign the record track again"
# A click on the record button arms the track: a black dot.
column_click $((col_x + 34)) $((row_top + 6)) 1
xdotool mousemove 1010 750
read -r r g b < <(dot)
[ "$r" -lt 40 ] && [ "$g" -lt 40 ] || fail "the record track does not show armed ($r $g $b)"
# Record: the record lamp lights (red), the armed track's dot turns red.
click 173 "$y" 1.5
shot recording
read -r r g b < <(pixel 165 $((y - 5)))
[ "$r" -gt 200 ] && [ "$g" -lt 60 ] || fail "the record lamp is not lit during Record ($r $g $b)"
read -r r g b < <(dot)
[ "$r" -gt 200 ] && [ "$g" -lt 60 ] || fail "the armed track's dot is not red during Record ($r $g $b)"
click 101 "$y" 1
read -r r g b < <(pixel 165 $((y - 5)))
[ "$r" -lt 100 ] || fail "the record lamp stays lit after Stop ($r $g $b)"
# A second click disarms it: the present dot again.
column_click $((col_x + 34)) $((row_top + 6)) 1
xdotool mousemove 1010 750
read -r r g b < <(dot)
[ "$r" -gt 60 ] && [ "$r" = "$g" ] || fail "the record track stays armed after a second click ($r $g $b)"

# Zoom in twice with the arrange window's own button.
eval "$(xdotool getwindowgeometry --shell "$arrange")"
xdotool mousemove --window "$arrange" $((WIDTH - 28)) $((HEIGHT - 12)) click 1 click 1
sleep 0.5
# View > Big Current Time with the mouse: the big clock opens.
xdotool mousemove --window "$frame" 150 32 click 1
sleep 0.5
shot viewmenu
xdotool key --delay 50 Down Down Down Down Down Down Down Return
find_window '^Big Current Time$' >/dev/null || fail "View > Big Current Time opened no window"
# Every other window and box the menus open shows something.
opens_and_paints varispeed alt+s v >/dev/null && dismiss Escape
opens_and_paints about alt+h a >/dev/null && dismiss
opens_and_paints readme alt+h r >/dev/null && dismiss
opens_and_paints manual alt+h m >/dev/null && dismiss
opens_and_paints unit-configurator alt+s Up Up Return >/dev/null && dismiss
# View > Mix Window > Full View shows the mixer window in the frame (the
# mixer's own test checks it whole); the same command closes it again.
keys alt+v Up Right Return
[ -n "$(winfind rect MixWnd_WC)" ] || fail "View > Mix Window > Full View showed no mixer window"
keys alt+v Up Right Return
[ -z "$(winfind rect MixWnd_WC)" ] || fail "View > Mix Window > Full View did not close the mixer window"
opens_and_paints marker-directory alt+v m >/dev/null
opens_and_paints audio-buffer alt+v b >/dev/null
# File > Save Arrangement As... by keys, the name typed into the file dialog.
keys alt+f a
shot saveas
dialog=$(find_window 'Save') || fail "no Save As dialog"
sleep 1
xdotool type --delay 20 "Z:${run//\//\\}\\Arr\\UiTest.ARR"
xdotool key Return
sleep 1.5
title=$(xdotool getwindowname "$arrange")
[ "$title" = "Arrange - UiTest.ARR" ] || fail "arrange caption after Save As is \"$title\""
[ -f "$run/Arr/UiTest.ARR" ] || fail "Save As wrote no arrangement file"
quit_program

# What the exit left in the ini file.
[ "$(ini_value MainWnd TapeTransBar)" = 1 ] || fail "TapeTransBar not saved open"
[ "$(ini_value MainWnd StatusBar)" = 1 ] || fail "StatusBar not saved open"
case "$(ini_value ArrangeWnd Window)" in 1\ *) ;; *) fail "ArrangeWnd Window not saved visible";; esac
case "$(ini_value BigClocWnd Window)" in 1\ *) ;; *) fail "BigClocWnd Window not saved visible";; esac
[ "$(ini_value ArrangeWnd Hzoom)" = 256 ] || fail "Hzoom after two zoom-in clicks is $(ini_value ArrangeWnd Hzoom)"

# Restart: the arrangement, the windows and the zoom come back.
start_program
shot restart
title=$(xdotool getwindowname "$arrange")
[ "$title" = "Arrange - UiTest.ARR" ] || fail "after restart the arrange caption is \"$title\""
read -r col_x col_y _ _ <<<"$(winfind rect ArrWnd_WC class:ArrColWnd_WC)"
row_top=$((col_y + 34 + 7 * 15))
[ "$(header)" != "$empty" ] || fail "after restart track 8 has lost its record track"
find_window '^Big Current Time$' >/dev/null || fail "the big clock did not reopen"
quit_program
[ "$(ini_value ArrangeWnd Hzoom)" = 256 ] || fail "Hzoom not kept across the restart"

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1
