#!/usr/bin/env bash
# A seamless loop recording whose stack of passes would run past the end of
# the time line is refused, in the real HRL Mixer.exe under Wine on an Xvfb
# screen, driven by real input events (xdotool), on the demo of scripts/run
# (whose play/record mode has the seamless loop chosen, pre- and post-roll
# off):
# - track 6's header menu gives it record track 1 (Create Record Track >
#   Audio > Mono > Track 1), and again (Record Loop Stack > Stack 2) on
#   track 7 below it: two passes; its round button arms it;
# - the transport bar's locator fields take 12:00:00:00 and 13:00:00:00
#   (at 44.1 kHz the time line ends after about 13.5 hours: one pass of an
#   hour fits, two passes from 12 hours do not), and Y turns the loop on;
# - Record (the transport bar's O) shows message 343 "Currently defined
#   seamless record loop stack not possible at this location!" once, and
#   the transport does not record: its lamp stays dark, the now position
#   stays where it was, no Take is made and no Part laid.
#   recloop_ui_test.sh BUILD_DIR win32|win64   (the Windows build tree and its Wine)
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$here/../../../..
arrui_small_fs=0
source "$here/arrui.sh"
arrui_begin "$1" "${2:-}" arrange_recloop_ui_test
hrl_ui_keep_failures "$1/test-output/arrange_recloop_ui_test"

pixel() { python3 "$top/mixer/shell/win32/tests/screen.py" "$work/fb/Xvfb_screen0" pixel "$@"; }
screen_hash() { python3 "$top/mixer/shell/win32/tests/screen.py" "$work/fb/Xvfb_screen0" hash "$@"; }
# The screen's pictures hold the pointer: it goes off the screen's windows
# before they are read.
pointer_off() { xdotool mousemove 1010 750; }

start_program
arrange_open || { echo "FAIL: the demo did not open at start-up"; exit 1; }
read -r bx by _ bh <<<"$(winfind rect TapeTransWnd_WC)"
read -r tx ty _ _ <<<"$(winfind rect ArrWnd_WC class:ArrColWnd_WC)"
read -r ax ay _ _ <<<"$(winfind rect ArrWnd_WC class:ArrChildWnd_WC)"
[ -n "${bh:-}" ] && [ -n "${ty:-}" ] && [ -n "${ay:-}" ] ||
  { echo "FAIL: no tape-transport bar, track column or Part area"; exit 1; }
shot start

# Rows of 13 pixels and a gap of 2 begin 34 pixels below the top of the
# track column and of the Part area. A track's header is at x 5 of the
# column, its record button's dot at x 34: grey when a record track is
# there, black when armed.
row_y() { echo $((ty + 34 + ($1 - 1) * 15 + 6)); }
header() { pixel $((tx + 5)) "$(row_y "$1")"; }
dot_present() { read -r r g b < <(pixel $((tx + 34)) "$(row_y "$1")"); [ "$r" -gt 60 ] && [ "$r" = "$g" ]; }
dot_armed() { read -r r g b < <(pixel $((tx + 34)) "$(row_y "$1")"); [ "$r" -lt 40 ] && [ "$g" -lt 40 ]; }
# The header menu of a track, from a right click on its header, and its
# submenus, each key sent once the menu it acts in shows.
header_menu() {
  local _
  for _ in 1 2 3; do
    click $((tx + 10)) "$(row_y "$1")" 3
    wait_for 'hrl_menus_open 1' 10 && return 0
  done
  fail "a right click on track $1's header opened no context menu"
  return 1
}
menu_keys() {
  local n=$1
  shift
  xdotool key "$@"
  wait_for "hrl_menus_open $n" 10
}

# Track 6 records on record track 1 ...
empty=$(header 6)
if header_menu 6; then
  menu_keys 2 Down Right && menu_keys 3 Right && menu_keys 4 Right ||
    fail "no Create Record Track > Audio > Mono submenu"
  xdotool key Return
fi
wait_for '[ "$(header 6)" != "$empty" ] && dot_present 6' 15 || fail "track 6 got no record track"
# ... and track 7 takes the second pass of its loop stack: Record Loop
# Stack is the third item of the menu of a track with a record track.
if header_menu 6; then
  menu_keys 2 Down Down Down Right ||
    fail "no Record Loop Stack submenu"
  xdotool key Down Return
fi
wait_for 'dot_present 7' 15 || fail "Record Loop Stack > Stack 2 gave track 7 no record track"
click $((tx + 34)) "$(row_y 6)"
pointer_off
wait_for 'dot_armed 6 && dot_armed 7' 15 || fail "the record track is not armed on tracks 6 and 7"

# A click on a locator field asks for its time code (field 2 the left
# locator, 3 the right one); the field shows what was taken.
set_locator() {
  local field=$1 which=$2 value=$3 fx fy fw fh
  read -r fx fy fw fh <<<"$(winfind rect TapeTransWnd_WC "#$field")"
  click $((fx + fw / 2)) $((fy + fh / 2))
  wait_for '[ -n "$(xdotool search --onlyvisible --name "^$which Locator \(hh" 2>/dev/null)" ]' 30 ||
    { fail "a click on the $which locator's field asked nothing"; return 1; }
  dialog_focused "$which Locator (hh:mm:ss:ff)"
  xdotool key --delay 100 End shift+Home
  xdotool type --delay 100 "$value"
  xdotool key Return
  wait_for '[ "$(winfind text TapeTransWnd_WC "#$field")" = "$value" ]' 30 ||
    fail "the $which locator shows '$(winfind text TapeTransWnd_WC "#$field")', not $value"
}
set_locator 3 Right 13:00:00:00
set_locator 2 Left 12:00:00:00
keys y

# The record button (the fifth, 38 pixels apart from x 4) and its lamp.
button_y=$((by + bh / 2))
record_dark() { read -r r g b < <(pixel $((bx + 161)) $((button_y - 5))); [ "$r" -lt 100 ]; }
record_dark || fail "the record lamp is lit before Record"
now=$(winfind text TapeTransWnd_WC '#0')
takes() { ls -A "$run/Takes"; takes_sum; }
takes_before=$(takes)
rows() { screen_hash "$ax" $((ay + 34 + 5 * 15)) 400 28; }
rows_before=$(rows)
click $((bx + 4 + 4 * 38 + 17)) "$button_y"
pointer_off
text=$(next_box)
shot message-343
[ "$text" = "Currently defined seamless record loop stack not possible at this location!" ] ||
  fail "Record showed '$text', not message 343"
record_dark || fail "the record lamp is lit under the refusal"
[ -n "$text" ] && close_box_once record-refused
record_dark || fail "the record lamp is lit after the refusal"
[ "$(winfind text TapeTransWnd_WC '#0')" = "$now" ] ||
  fail "the now position moved from $now to $(winfind text TapeTransWnd_WC '#0')"
[ "$(takes)" = "$takes_before" ] || fail "the refused Record changed the Takes: $(ls -A "$run/Takes" | tr '\n' ' ')"
[ "$(rows)" = "$rows_before" ] || fail "the refused Record changed tracks 6 and 7"
dot_armed 6 || fail "the refusal took the record track's arming away"
shot refused

quit_program

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "PASS"
