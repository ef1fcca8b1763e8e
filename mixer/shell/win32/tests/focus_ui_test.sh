#!/usr/bin/env bash
# Window order and the keys of the real HRL Mixer.exe under Wine on an Xvfb
# screen, driven by real input events (xdotool) in the run folder of
# scripts/run (the demo and the default mix open at start), the arrange
# window placed over the right part of the frame:
#  - key X opens the mixer window, which takes the keys;
#  - a value changed through an element's box (a double-click on column 1's
#    volume, a value typed, Return): once the box has closed the mixer has
#    the keys again, shows in the frame, and the next key (Q, the small
#    view) reaches it;
#  - a right-click on column 1's name label opens the mixer column's menu
#    (its "Column Name..." opens the mixer's name box); the box closed, the
#    keys are back in the mixer;
#  - a click on the arrange window, then one on the mixer's column 1: each
#    takes the keys;
#  - the mixer closed by its key (Q): the arrange window is the active
#    window, has the keys and shows in front of the frame;
#  - an error box of the arrange window ("A Part must be selected first.",
#    Shift+L with no Part selected) closed with Return: the keys are back in
#    the arrange window, and the next key reaches it;
#  - a click on the frame, then one on the arrange window: each makes its
#    window the active one.
# HRL_UI_SHOTS=<folder> keeps a picture of the screen at each step.
#   focus_ui_test.sh BUILD_DIR win32|win64
set -u
here=$(cd "$(dirname "$0")" && pwd)
# A prefix of its own: other program tests run beside it. A failed check
# leaves the screen and its windows of that moment in the build tree.
source "$here/../../../../scripts/uiprologue.sh" "$1" "${2:-}" shell_win_focus_ui_test focusuiprefix

hrl_ui_demo_folder "$build" "$run" '1 0 0 1000 700 1'
# The arrange window over the frame's right part: the mixer's first
# columns stay uncovered.
hrl_ui_open_at_start
printf '[ArrangeWnd]\r\nWindow=1 440 180 540 420 1\r\n' >> "$run/HRLMixerDef.INI"
timeout 120 wineserver -w

hrl_ui_screen

step=0
shot() {
  step=$((step + 1))
  [ -n "$shots" ] && mkdir -p "$shots" &&
    python3 "$root/scripts/xwd2png.py" "$work/fb/Xvfb_screen0" "$shots/$(printf '%02d' "$step")-$1.png"
  return 0
}
# Where the next key goes: "FOCUS-CLASS ACTIVE-CLASS" (winfind keys).
keys_at() { [ "$(winfind keys)" = "$1 $2" ]; }
# Waits until the keys are with that window (its focus window's class and
# its top-level window's class); names where they are otherwise.
expect_keys() {
  local what=$1
  shift
  await 15 keys_at "$@" || fail "$what: the keys are with \"$(winfind keys || echo no window)\", not \"$*\""
}
# A rectangle "x y w h" of the screen shows a window that painted itself:
# more than a few colours, not black.
painted() { [ "$(colours "$1" "$2" "$3" "$4")" -gt 4 ] && [ "$(black "$1" "$2" "$3" "$4")" -lt 50 ]; }

hrl_ui_start 900
arrange=$(find_window '^Arrange - Demo') || { fail "no arrange window with the demo"; exit 1; }
one_frame() { [ "$(xdotool search --onlyvisible --name '^HRL Mixer' 2>/dev/null | wc -l)" -eq 1 ]; }
await 60 one_frame || fail "no main frame, or the splash stays"
frame=$(find_window '^HRL Mixer') || { fail "no main frame"; exit 1; }
hrl_winfind_serve
read -r ax ay aw ah <<<"$(winfind rect ArrWnd_WC)"
read -r px py pw ph <<<"$(winfind rect ArrWnd_WC class:ArrChildWnd_WC)"
[ -n "${ph:-}" ] || { fail "no arrange window's Part area"; exit 1; }
await 30 painted "$px" "$py" "$pw" "$ph" || fail "the arrange window's Part area shows nothing at start"
digest() { python3 "$here/screen.py" "$work/fb/Xvfb_screen0" hash "$@"; }
# The pointer is drawn on the screen: out of the way first.
mouse_off
# The Part area once two looks in a row agree: the pointer's move is drawn.
last_seen=
area_still() {
  local now
  now=$(digest "$px" "$py" "$pw" "$ph")
  [ "$now" = "$last_seen" ] && return 0
  last_seen=$now
  return 1
}
await 10 area_still || fail "the arrange window's Part area does not hold still"
arrange_seen=$last_seen
# The arrange window shows in front of the frame as it did at start: what
# the screen shows is where the clicks go.
arrange_shown() { [ "$(digest "$px" "$py" "$pw" "$ph")" = "$arrange_seen" ]; }
shot start

# A click on the frame's empty place left of the arrange window makes the
# frame active: the keys are with it.
xdotool mousemove 200 400 click 1
mouse_off
hrl_focus_after_click "$frame"
expect_keys "a click on the frame" QV_WC200 QV_WC200
xdotool key x
col1=
column_one() { col1=$(winfind rect MixWnd_WC "Track 1") && [ -n "$col1" ]; }
await 30 column_one || { fail "key X opened no mixer window"; exit 1; }
read -r cx cy cw ch <<<"$col1"
expect_keys "key X" MixWnd_WC QV_WC200
await 20 painted "$cx" "$cy" "$cw" 300 || fail "the mixer's column 1 does not show after key X"
await 20 arrange_shown || fail "the arrange window does not show in front of the frame after key X"
shot mixer-open

# Column 1's output element lies 96 pixels below the 16-pixel label; its
# volume box (a spin box) 150 pixels into it. A double-click asks for a
# value in a box of the element module.
vol_x=$((cx + 12)) vol_y=$((cy + 16 + 96 + 157))
before=$(xdotool search --onlyvisible --name . 2>/dev/null | sort)
xdotool mousemove "$vol_x" "$vol_y" click --repeat 2 --delay 80 1
mouse_off
box=
box_shown() {
  box=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name . 2>/dev/null | sort) | head -1)
  [ -n "$box" ]
}
if await 15 box_shown; then
  await 5 hrl_x_focused "$box" || fail "the value box did not take the keys"
  shot value-box
  xdotool key --delay 60 ctrl+a
  xdotool type --delay 60 -- "-6"
  xdotool key Return
  box_gone() { ! xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$box"; }
  await 15 box_gone || fail "Return left the value box open"
  expect_keys "the value box closed" MixWnd_WC QV_WC200
  await 20 painted "$cx" "$cy" "$cw" 300 || fail "the mixer's column 1 does not show after the value box closed"
  await 20 arrange_shown || fail "the arrange window does not show in front of the frame after the value box closed"
  shot value-box-closed
else
  fail "a double-click on column 1's volume opened no box"
fi
# A right-click on column 1's name label reaches the mixer: the column's
# menu, whose "Column Name..." (N) opens the mixer's name box. The box
# closed with Escape gives the keys back to the mixer.
column_menu_shown() { [ "$(winfind count '#32768')" = 1 ]; }
name_box() { titled '^Column name$'; }
no_name_box() { ! name_box; }
xdotool mousemove $((cx + 20)) $((cy + 8)) click 3
if await 15 column_menu_shown; then
  shot column-menu
  xdotool key n
  await 15 name_box || fail "the menu of a right-click on column 1 is not the mixer column's (N opened no \"Column name\" box)"
  xdotool key Escape
  await 15 no_name_box || fail "Escape left the column name box open"
else
  fail "a right-click on column 1's name label opened no menu"
fi
mouse_off
expect_keys "the column name box closed" MixWnd_WC QV_WC200

# A click on the arrange window makes it active; a click on the mixer's
# column 1, beside it, brings the keys back to the mixer.
xdotool mousemove $((ax + 200)) $((ay + 10)) click 1
mouse_off
expect_keys "a click on the arrange window over the mixer" ArrChildWnd_WC ArrWnd_WC
xdotool mousemove $((cx + 20)) $((cy + 8)) click 1
mouse_off
expect_keys "a click on the mixer's column 1" MixWnd_WC QV_WC200
shot mixer-clicked

# The next key reaches the mixer: Q changes it to the small view.
xdotool key q
small() { read -r _ _ w _ <<<"$(winfind rect MixWnd_WC "Track 1")" && [ "${w:-0}" = 58 ]; }
await 20 small || fail "key Q after the value box did not reach the mixer (no small view)"
expect_keys "key Q" MixWnd_WC QV_WC200
shot mixer-small

# Q closes the small view: the arrange window comes forward with the keys.
xdotool key q
no_mixer() { [ -z "$(winfind rect MixWnd_WC)" ]; }
await 20 no_mixer || fail "the second key Q left the mixer window open"
expect_keys "the mixer closed" ArrChildWnd_WC ArrWnd_WC
await 20 hrl_x_focused "$arrange" || fail "the X input focus is not on the arrange window after the mixer closed"
await 20 arrange_shown || fail "the arrange window does not show in front after the mixer closed"
shot mixer-closed

# An error box of the arrange window, closed with Return: the keys are back
# where they were, and the next key (Shift+L again) reaches the program.
error_box() { [ "$(winfind text '#32770' '#65535')" = "A Part must be selected first." ]; }
no_box() { ! error_box; }
xdotool key shift+l
await 20 error_box || fail "Shift+L with no Part selected showed no box"
shot error-box
xdotool key Return
await 20 no_box || fail "Return left the error box open"
expect_keys "the error box closed" ArrChildWnd_WC ArrWnd_WC
shot error-box-closed
xdotool key shift+l
await 20 error_box || fail "the key after the error box reached no window of the program"
xdotool key Return
await 20 no_box || fail "Return left the second error box open"

# A click on the frame makes it active; one on the arrange window's caption
# brings that forward again.
xdotool mousemove 200 400 click 1
mouse_off
expect_keys "a click on the frame" QV_WC200 QV_WC200
xdotool mousemove $((ax + 200)) $((ay + 10)) click 1
mouse_off
expect_keys "a click on the arrange window" ArrChildWnd_WC ArrWnd_WC
await 20 arrange_shown || fail "the arrange window does not show after a click on it"
shot arrange-clicked

hrl_winfind_end
winfind close QV_WC200
[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
