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
here=$(cd "$(dirname "$0")" && pwd)
# A prefix of its own: other program tests run beside it. A failed check
# leaves the screen and its windows of that moment in the build tree.
source "$here/../../../../scripts/uiprologue.sh" "$1" "${2:-}" shell_win_app_ui_test uiprefix

# The run folder of scripts/run with the demo and the default mix, which
# start-up opens; the demo is opened with File > Open.
# Wide enough for the status bar's "FRate" field (906 pixels and more).
hrl_ui_demo_folder "$build" "$run" '1 0 0 1020 640 1'
hrl_ui_open_at_start - ""
# The demo's writer ran before the screen exists: its Wine server, with a
# desktop on no display, must be gone before the program starts, or the
# program would join it and show nothing on the screen.
timeout 120 wineserver -w

hrl_ui_screen

one_window() { [ "$(xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l)" -eq 1 ]; }
# A start that showed no window is kept for a look: the screen's picture
# in the build tree (start_failed.png) and the program's Wine output (its
# last lines printed, the whole in start_failed.log), with the titles of
# the windows on the screen.
start_failed() {
  echo "FAIL: $1"
  local keep=$build/shell_win_app_ui_test
  mkdir -p "$keep"
  python3 "$here/../../../../scripts/xwd2png.py" "$dump" "$keep/start_failed.png" &&
    echo "the screen: $keep/start_failed.png"
  cp "$work/program.log" "$keep/start_failed.log" 2>/dev/null && echo "the program's output: $keep/start_failed.log"
  echo "windows shown:"
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do echo "  $(xdotool getwindowname "$w" 2>/dev/null)"; done
  echo "the program's last output:"
  tail -n 40 "$work/program.log" 2>/dev/null
  exit 1
}
start_program() {
  hrl_ui_start 1500
  # The splash window has the frame's title too: the frame is the one
  # shown once the arrange window is.
  arrange=$(find_window '^Arrange - ') || start_failed "no arrange window"
  # The splash goes as the frame comes: the frame is the one window of that
  # title left, and taller than the splash (240 pixels inside its border).
  await 30 frame_shown || start_failed "no main frame, or the splash stays"
}
# Sets frame and frame_h when the frame is shown. Each try searches anew: a
# window found may be gone before its size is read.
frame_shown() {
  local w geometry
  one_window '^HRL Mixer$' || return 1
  w=$(xdotool search --onlyvisible --name '^HRL Mixer$' 2>/dev/null | head -1)
  [ -n "$w" ] && geometry=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || return 1
  eval "$geometry"
  [ "$HEIGHT" -gt 300 ] || return 1
  frame=$w frame_h=$HEIGHT
}
# Input events reach the program in order, but what one leads to (a menu,
# a dialog, the focus) may not be there yet when the next arrives, and for
# some of it nothing shows to wait on: between such inputs the test waits
# until the program has handled the last (pace: hrl_ui_idle) and says so.
# Every check waits for the state it expects (await).
pace() { hrl_ui_idle; }
# A click at a point of the frame; the pointer then moves off the program so
# that it covers no pixel a check reads.
click() {
  xdotool mousemove --window "$frame" "$1" "$2" click 1
  xdotool mousemove 1010 750
}
# Keys go to the window that has the focus: the frame, after a click on an
# empty place of it (the X focus may rest on an inner window of the frame,
# so the keys come paced). The screen has no window manager: when the X
# focus went with a window that closed (a dialog), the click does not bring
# it back as a manager's click-to-focus would, and the keys reached no
# window (a loaded run's Alt+X after Save As). The test then gives the frame
# the focus, as that manager would.
keys() {
  click 880 300
  hrl_focus_after_click "$frame"
  pace
  xdotool key --delay 100 "$@"
}
# The transport bar's buttons lie along the frame's bottom edge.
button_y() { echo $((frame_h - 19)); }
# The ini file is written as the program ends, after its window is gone:
# it is read once Wine's processes have ended.
quit_program() {
  keys alt+x
  await 30 gone '^HRL Mixer$' || fail "the program did not end on Alt+X"
  timeout 120 wineserver -w || fail "Wine's processes did not end within 2 minutes of the program's quitting"
}
gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
same() { python3 "$here/screen.py" "$dump" same "$@"; }
digest() { python3 "$here/screen.py" "$dump" hash "$@"; }
# A text is read off the screen without OCR: the program's own GDI draws
# the expected text in the font and on the background of the window that
# should show it (winfind render), and the picture of the screen must hold
# that ink exactly (screen.py find). `text_at FONT BG TEXT X Y W H` prints
# where the text's ink begins in the rectangle (its topmost place).
text_at() {
  local ink=$work/ink.$RANDOM
  winfind render "$1" "$2" "$3" > "$ink" || { rm -f "$ink"; return 1; }
  python3 "$here/screen.py" "$dump" find "$4" "$5" "$6" "$7" "$ink"
  local found=$?
  rm -f "$ink"
  return "$found"
}
shows_text() { text_at "$@" >/dev/null; }
# The status bar's right part after its last field shown holds the
# "L <-> R" label and the locators' distance, drawn in a bold 14-pixel
# "Helv" on system colour 15.
distance_shows() {
  local bx by bw bh fx fy fw fh
  read -r bx by bw bh <<<"$(winfind rect StatWnd_WC)"
  read -r fx fy fw fh <<<"$(winfind rect StatWnd_WC '#3')"
  [ -n "${bx:-}" ] && [ -n "${fx:-}" ] || return 1
  shows_text 14,6,700,32,Helv 15 "$1" $((fx + fw)) "$by" $((bx + bw - fx - fw)) "$bh"
}
# Brings the arrange window to the front and makes it active: a click on
# its caption.
activate_arrange() {
  local x y w h
  read -r x y w h <<<"$(winfind rect ArrWnd_WC)"
  xdotool mousemove $((x + 200)) $((y + 10)) click 1
  xdotool mousemove 1010 750
  await 5 hrl_x_focused "$arrange" || pace
}
# No drop-down menu shows (hrl_menus_open).
menu_closed() { ! hrl_menus_open 1; }
# Ends the open menu with Escape and waits until it went.
close_menu() {
  xdotool key Escape Escape
  await 10 menu_closed || fail "Escape left a menu open"
}
# Opens main menu `n` (its title's x on the frame's menu bar) with the
# mouse and prints the drop-down's rectangle.
open_menu() {
  local rect
  for _ in 1 2 3; do
    xdotool mousemove --window "$frame" "$1" 32 click 1
    xdotool mousemove 1010 750
    # A loaded machine may take the click first as the frame's activation.
    for _ in 1 2 3 4 5 6; do
      sleep 0.5
      rect=$(winfind rect '#32768') && [ -n "$rect" ] && { echo "$rect"; return 0; }
    done
    xdotool key Escape Escape
  done
  return 1
}
# Every item of a drop-down menu is on the screen when the menu's left
# margin, from its top to its bottom, shows the menu's own background
# colour: a window in front of the menu would cover a stretch of it.
menu_whole() {
  local x y w h
  read -r x y w h <<<"$1"
  [ -n "${h:-}" ] && [ "$(same $((x + 3)) $((y + 3)) 1 $((h - 6)))" -ge 95 ]
}
# Opens a window or box by keys and checks that it shows something: more
# than two colours, less than half of it black. Leaves it open, its id in
# `opened`.
opens_and_paints() {
  local what=$1; shift
  local before after new
  before=$(xdotool search --onlyvisible --name . 2>/dev/null | sort)
  keys "$@"
  new_window() {
    new=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name . 2>/dev/null | sort) | head -1)
    [ -n "$new" ]
  }
  await 15 new_window || { fail "$what opened no window"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$new")"
  local w=$((X + WIDTH > 1024 ? 1024 - X : WIDTH)) h=$((Y + HEIGHT > 768 ? 768 - Y : HEIGHT))
  painted() { [ "$(colours "$X" "$Y" "$w" "$h")" -gt 2 ] && [ "$(black "$X" "$Y" "$w" "$h")" -lt 50 ]; }
  await 15 painted || fail "$what shows a blank or black window ($(colours "$X" "$Y" "$w" "$h") colours, $(black "$X" "$Y" "$w" "$h")% black)"
  shot "window-$what"
  opened=$new
}
# A box or dialog ended with its default button (or Escape): the window
# last opened (opens_and_paints) goes, if it is one that the key ends.
dismiss() {
  xdotool key "${1:-Return}"
  await 3 not_shown "$opened" || true
}
not_shown() { ! xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; }

ini_value() { tr -d '\r' < "$run/HRLMixerDef.INI" | sed -n "/^\[$1\]/,/^\[/p" | sed -n "s/^$2=//p" | head -1; }

arrange_paints() { [ "$(colours 20 130 500 300)" -gt 2 ]; }
start_program
# The arrange window stands in front of the frame and paints.
await 15 arrange_paints || fail "the arrange window shows nothing at start-up"
shot start
# The status fields that name a setting show it: the sample rate, the
# frame rate (fields 2 and 3).
# Start-up may still be laying out the bar on a loaded machine: each
# field is given up to a minute.
field_text() {
  local fx fy fw fh
  read -r fx fy fw fh <<<"$(winfind rect StatWnd_WC "#$1")"
  [ -n "${fh:-}" ] && [ "$(black $((fx + 2)) $((fy + 2)) $((fw - 18)) $((fh - 4)))" -gt 0 ]
}
for field in 2 3; do
  shown=
  for _ in $(seq 1 60); do
    field_text "$field" && { shown=1; break; }
    sleep 1
  done
  [ -n "$shown" ] || fail "status field $field shows no text after start-up"
done
# File > Open by its key, the demo's path typed into the file dialog: the
# arrange window names it and stays in front of the frame.
keys ctrl+o
open_dialog=$(find_window '^Open$') || fail "Ctrl+O opened no file dialog"
# Typed keys go to the dialog once it has the focus.
await 5 hrl_x_focused "$open_dialog" || pace
xdotool type --delay 20 "$(hrl_win_path "$run/Arr/Demo.ARR")"
xdotool key Return
named() { [ "$(xdotool getwindowname "$1")" = "$2" ]; }
await 30 named "$arrange" "Arrange - Demo.ARR" || fail "File > Open did not open the demo"
await 15 arrange_paints || fail "the arrange window went behind the frame after File > Open"
shot demo
# The demo's locators stand 16 s apart: "L <-> R" shows that distance as
# time code with sub-frame samples, at the run folder's 44100 Hz and 25
# frames a second.
rate=44100 fps=25
distance=$((16 * rate))
frame_len=$((rate / fps))
expected=$(printf '%02d:%02d:%02d:%02d.%04d' $((distance / rate / 3600)) $((distance / rate / 60 % 60)) \
  $((distance / rate % 60)) $((distance % rate / frame_len)) $((distance % rate % frame_len)))
await 15 distance_shows "$expected" || fail "\"L <-> R\" does not show $expected for the demo's locators"

# Each main menu opened with the arrange window active shows every item:
# the frame's raise of its owned windows leaves its menus in front.
menu_x=(20 54 101 150 191)
menu_name=(File Edit Settings View Help)
for i in 0 1 2 3 4; do
  activate_arrange
  rect=$(open_menu "${menu_x[$i]}")
  shot "menu-${menu_name[$i]}"
  menu_whole "$rect" || fail "the ${menu_name[$i]} menu is not wholly visible with the arrange window active ($rect)"
  close_menu
done
# A tool-bar button's tip, shown while the pointer rests on the button, is
# whole in front of the active arrange window (it reaches down over the
# window's caption): its background fills its window and its text is
# there. The tip is a new window on the X screen. It goes away by itself
# after some seconds, which a loaded machine may take to read the screen:
# the checks read a copy of the screen taken while the tip was shown, once
# it has painted itself (until then it shows what lay under it).
activate_arrange
before=$(xdotool search --onlyvisible --class . 2>/dev/null | sort)
xdotool mousemove --window "$frame" 125 57
pace
xdotool mousemove --window "$frame" 127 58
tip=
tip_window() {
  tip=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --class . 2>/dev/null | sort) | head -1)
  [ -n "$tip" ]
}
if ! await 10 tip_window; then
  fail "no tool tip over a tool-bar button"
else
  eval "$(xdotool getwindowgeometry --shell "$tip")"
  tx=$X ty=$Y tw=$WIDTH th=$HEIGHT
  # The tip has no title: it is looked for by its class.
  tip_gone() { ! xdotool search --onlyvisible --class . 2>/dev/null | grep -qx "$tip"; }
  tip_seen=
  # True once the tip was seen whole, or once it went.
  tip_whole() {
    cp "$work/fb/Xvfb_screen0" "$work/still"
    # Still shown after the copy: shown when it was taken.
    tip_gone && return 0
    dump=$work/still
    tip_same=$(same $((tx + 1)) $((ty + 1)) $((tw - 2)) $((th - 2)))
    tip_text=$(black $((tx + 2)) $((ty + 2)) $((tw - 4)) $((th - 4)))
    [ "$tip_same" -ge 50 ] && [ "$tip_text" -gt 0 ] && { tip_seen=1; shot tooltip; }
    dump=$work/fb/Xvfb_screen0
    [ -n "$tip_seen" ]
  }
  await 20 tip_whole
  [ -n "$tip_seen" ] ||
    fail "the tool tip was not seen whole before it went ($tw x $th at $tx,$ty: ${tip_same:-?}% background, ${tip_text:-?}% text)"
fi
xdotool mousemove 1010 750

# File > Save Arrangement As... by keys, the name `$1` typed into the file
# dialog, for the folder Arr of the run folder: true once the arrange
# window names it and the file is there.
save_as() {
  local dialog
  keys alt+f a
  dialog=$(find_window 'Save') || { fail "no Save As dialog"; return 1; }
  shot saveas
  await 5 hrl_x_focused "$dialog" || pace
  xdotool type --delay 20 "Z:${run//\//\\}\\Arr\\$1"
  xdotool key Return
  await 30 named "$arrange" "Arrange - $1" ||
    { fail "arrange caption after Save As $1 is \"$(xdotool getwindowname "$arrange")\""; return 1; }
  saved() { [ -f "$run/Arr/$1" ]; }
  await 15 saved "$1" || { fail "Save As wrote no $1"; return 1; }
}
# The Parts of a saved arrangement, read by the model's own reader: lines
# "track<TAB>name<TAB>start<TAB>end<TAB>crossfade-in partner<TAB>crossfade-out partner<TAB>...".
# A reader that gives nothing says why on the test's output (its exit
# status and its own messages), so that a failed check names the reader's
# fault apart from the program's.
saved_parts() {
  local out status
  out=$(cd "$run" && timeout 120 "$HRL_WINE" "$build/mixer/demo/arrparts.exe" 'Takes\' "Arr\\$1" 2>"$work/arrparts.err")
  status=$?
  [ -n "$out" ] || echo "arrparts.exe read nothing of $1 (exit status $status): $(tr '\r\n' '  ' <"$work/arrparts.err")" >&2
  tr -d '\r' <<<"$out"
}
part_line() { grep -P "^\\d+\t$2\t" <<<"$1"; }

# The Edit menu's first item (its undo step) as a digest of its row.
undo_row() {
  local ex ey ew eh
  activate_arrange
  read -r ex ey ew eh <<<"$(open_menu 54)"
  [ -n "${eh:-}" ] && digest "$ex" "$ey" "$ew" 20
  shot "$1"
  [ -n "${eh:-}" ] && [ -n "${2:-}" ] && { shows_text menu 4 "$2" "$ex" "$ey" "$ew" 22 || echo "$2 not shown"; }
  close_menu
}
undo_before=$(undo_row undo-before)

# A crossfade made by mouse: the crossfade tool picked for the left button
# by a click on Edit > Crossfade (the item found by its text below the
# menu's first row), the two chord Parts of track 3 that meet at 4 s
# selected by Ctrl+clicks, and a click on one of them joins the pair: they
# are made to overlap by the crossfade length (1 s, the default), centred
# on the gap, and become each other's crossfade partners. The Edit menu
# then names the step; Ctrl+Z takes the link and the overlap away.
activate_arrange
read -r ex ey ew eh <<<"$(open_menu 54)"
item=
[ -n "${eh:-}" ] && item=$(text_at menu 4 Crossfade "$ex" $((ey + 24)) "$ew" $((eh - 24)))
read -r px py pw ph <<<"$(winfind rect ArrWnd_WC class:ArrChildWnd_WC)"
if [ -n "$item" ] && [ -n "${ph:-}" ]; then
  read -r ix iy <<<"$item"
  xdotool mousemove $((ix + 4)) $((iy + 4)) click 1
  xdotool mousemove 1010 750
  await 10 menu_closed || fail "a click on Edit > Crossfade left the menu open"
  # Screen x of a position at the opening zoom (1024 samples a pixel, the
  # view from its start) and y of track 3's row.
  part_x() { echo $((px + ($1 + rate) / 1024)); }
  chords_y=$((py + 33 + 2 * 15 + 6))
  for at in $((2 * rate)) $((6 * rate)); do
    xdotool mousemove "$(part_x "$at")" "$chords_y" keydown ctrl click 1 keyup ctrl
    pace
  done
  xdotool mousemove "$(part_x $((6 * rate)))" "$chords_y" click 1
  xdotool mousemove 1010 750
  pace
  shot crossfade-made
  made_row=$(undo_row crossfade-made-undo Crossfade)
  case $made_row in
    *"not shown"*) fail "the Edit menu does not name the crossfade step (Undo Crossfade)" ;;
  esac
  [ "${made_row%%$'\n'*}" != "$undo_before" ] || fail "the crossfade made by mouse left the Edit menu's Undo item as it was"
  save_as XfMade.ARR
  made=$(saved_parts XfMade.ARR)
  boundary=$((4 * rate)) half=$((rate / 2))
  [ "$(part_line "$made" 'Chords fade-in' | cut -f4,6)" = "$((boundary + half))	Chords" ] &&
    [ "$(part_line "$made" Chords | cut -f3,5)" = "$((boundary - half))	Chords fade-in" ] ||
    fail "the crossfade tool did not join the chord Parts over 1 s at 4 s: $(grep Chords <<<"$made" | tr '\t\n' ' |')"
  keys ctrl+z
  pace
  back() { [ "$(undo_row crossfade-undone)" = "$undo_before" ]; }
  await 15 back || fail "Ctrl+Z left the crossfade's undo step in the Edit menu"
  # The undone step left the pair selected, for which Save As would ask
  # whether to save only them: a click on an empty place (track 6 at 2 s)
  # clears the selection first.
  xdotool mousemove "$(part_x $((2 * rate)))" $((py + 33 + 5 * 15 + 6)) click 1
  xdotool mousemove 1010 750
  pace
  save_as XfUndone.ARR
  undone=$(saved_parts XfUndone.ARR)
  [ "$(part_line "$undone" 'Chords fade-in' | cut -f4,6)" = "$boundary	-" ] &&
    [ "$(part_line "$undone" Chords | cut -f3,5)" = "$boundary	-" ] ||
    fail "Ctrl+Z did not take the crossfade away: $(grep Chords <<<"$undone" | tr '\t\n' ' |')"
else
  [ -n "${eh:-}" ] && close_menu
  fail "no Crossfade item found in the Edit menu, or no Part area"
fi

# The crossfade tool (Ctrl+Shift+X) clicked on the crossfade of the two
# drum Parts (track 1, the chorus at 8 s: 96 + 8 x 44100 / 1024 pixels at
# the opening zoom) opens the crossfade dialog; its OK records an undo
# step, which the Edit menu's first item then names.
keys ctrl+shift+x
xdotool mousemove 440 158 click 1
if find_window '^Crossfade' >/dev/null; then
  shot crossfade-dialog
  xdotool key Return
  await 15 gone '^Crossfade' || fail "Return left the crossfade dialog open"
  activate_arrange
  rect=$(open_menu 54)
  shot crossfade-undo
  read -r ex ey ew eh <<<"$rect"
  [ -n "${eh:-}" ] && [ "$(digest "$ex" "$ey" "$ew" 20)" != "$undo_before" ] ||
    fail "the crossfade dialog's OK left the Edit menu's Undo item as it was"
  close_menu
else
  fail "the crossfade tool opened no crossfade dialog on the drums' crossfade"
fi
# Play: the play lamp lights (green), the position display moves.
y=$(button_y)
# A lamp's colour, read beside its button's symbol, into r g b.
lamp() { read -r r g b < <(pixel "$1" $((y - 5))); }
play_lit() { lamp 127; [ "$g" -gt 150 ] && [ "$r" -lt 100 ]; }
play_dark() { lamp 127; [ "$g" -lt 100 ]; }
click 139 "$y"
await 15 play_lit || fail "the play lamp is not lit during Play ($r $g $b)"
shot playing
click 101 "$y"
await 15 play_dark || fail "the play lamp stays lit after Stop ($r $g $b)"
# A click on the frame leaves the arrange window in front.
click 880 300
await 15 arrange_paints || fail "the arrange window went behind the frame after a click on it"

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
  xdotool mousemove 1010 750
}
# The dot of track 8's record button, into r g b: grey when a record track
# is present, black when armed, red while recording.
dot_present() { read -r r g b < <(dot); [ "$r" -gt 60 ] && [ "$r" = "$g" ]; }
dot_armed() { read -r r g b < <(dot); [ "$r" -lt 40 ] && [ "$g" -lt 40 ]; }
dot_red() { read -r r g b < <(dot); [ "$r" -gt 200 ] && [ "$g" -lt 60 ]; }
header_is() { [ "$(header)" = "$1" ]; }
header_is_not() { [ "$(header)" != "$1" ]; }
empty=$(header)
# Track 8 gets record track 1 (the default mix's first column records it)
# through the header's context menu: Create Record Track > Audio > Mono >
# Track 1. Each key waits for the menu or submenu it acts in to show (a
# menu window each, class #32768).
for _ in 1 2 3; do
  column_click $((col_x + 10)) $((row_top + 6)) 3
  await 10 hrl_menus_open 1 && break
done
hrl_menus_open 1 || fail "a right click on track 8's header opened no context menu"
xdotool key Down Right
await 10 hrl_menus_open 2 || fail "the context menu opened no Create Record Track submenu"
xdotool key Right
await 10 hrl_menus_open 3 || fail "Create Record Track opened no Audio submenu"
xdotool key Right
await 10 hrl_menus_open 4 || fail "Audio opened no Mono submenu"
xdotool key Return
await 15 header_is_not "$empty" || fail "the context menu gave track 8 no record track"
await 15 dot_present || fail "the new record track's button shows no present dot ($r $g $b)"
shot record-track
# Undo takes the assignment away, Redo brings it back.
keys ctrl+z
await 15 header_is "$empty" || fail "Ctrl+Z left the record track assigned"
keys ctrl+y
await 15 header_is_not "$empty" || fail "Ctrl+Y did not assign the record track again"
# A click on the record button arms the track: a black dot.
column_click $((col_x + 34)) $((row_top + 6)) 1
await 15 dot_armed || fail "the record track does not show armed ($r $g $b)"
# Record from the song's start: play ran on past the right locator on a
# loaded machine, where a recording would punch out at once. The view is
# scrolled to the start (the scroll bar's trough clicked at its left end
# until the thumb stands there), and a right click on the first marker's
# flag (0 s, 44100 / 1024 pixels into the view at the opening zoom, in the
# marker row below the 16-pixel ruler) locates the transport there.
read -r px py _ ph <<<"$(winfind rect ArrWnd_WC class:ArrChildWnd_WC)"
if [ -n "${ph:-}" ]; then
  for _ in $(seq 1 12); do xdotool mousemove $((px - 9)) $((py + ph + 8)) click 1; done
  pace
  xdotool mousemove $((px + 47)) $((py + 24)) click 3
  xdotool mousemove 1010 750
  pace
else
  fail "no Part area"
fi
# Record: the record lamp lights (red), the armed track's dot turns red.
record_lit() { lamp 165; [ "$r" -gt 200 ] && [ "$g" -lt 60 ]; }
record_dark() { lamp 165; [ "$r" -lt 100 ]; }
click 173 "$y"
await 15 record_lit || fail "the record lamp is not lit during Record ($r $g $b)"
await 15 dot_red || fail "the armed track's dot is not red during Record ($r $g $b)"
shot recording
click 101 "$y"
await 15 record_dark || fail "the record lamp stays lit after Stop ($r $g $b)"
await 15 dot_armed || fail "the armed track's dot stays red after Stop ($r $g $b)"
# A second click disarms it: the present dot again.
column_click $((col_x + 34)) $((row_top + 6)) 1
await 15 dot_present || fail "the record track stays armed after a second click ($r $g $b)"

# Zoom in twice with the arrange window's own button.
eval "$(xdotool getwindowgeometry --shell "$arrange")"
# (What the zoom did is read from the ini file the program leaves at its end.)
xdotool mousemove --window "$arrange" $((WIDTH - 28)) $((HEIGHT - 12)) click 1 click 1
pace
# View > Big Current Time with the mouse: the big clock opens. The keys
# wait for the menu to show.
xdotool mousemove --window "$frame" 150 32 click 1
await 10 hrl_menus_open 1 || fail "a click on View opened no menu"
shot viewmenu
xdotool key --delay 100 Down Down Down Down Down Down Down Return
find_window '^Big Current Time$' >/dev/null || fail "View > Big Current Time opened no window"
# Every other window and box the menus open shows something.
opens_and_paints varispeed alt+s v && dismiss Escape
opens_and_paints about alt+h a && dismiss
# Help > Read Me notes... opens the notes beside the program in the
# system's viewer for text; the manual is missing and says so in a box.
if opens_and_paints readme alt+h r; then
  title=$(xdotool getwindowname "$opened" 2>/dev/null)
  [[ "$title" == *"HRL Mixer Readme.txt"* ]] || fail "Help > Read Me notes... opened \"$title\", not the read-me notes"
  dismiss alt+F4
fi
opens_and_paints manual alt+h m && dismiss
opens_and_paints unit-configurator alt+s Up Up Return && dismiss
# View > Mix Window > Full View shows the mixer window in the frame (the
# mixer's own test checks it whole); the same command closes it again.
mixer_shown() { [ -n "$(winfind rect MixWnd_WC)" ]; }
mixer_closed() { ! mixer_shown; }
keys alt+v Up Right Return
await 30 mixer_shown || fail "View > Mix Window > Full View showed no mixer window"
keys alt+v Up Right Return
await 30 mixer_closed || fail "View > Mix Window > Full View did not close the mixer window"
# The marker directory opens at its default width, 147 pixels, which
# shows the markers' numbers and names; a person widens it by dragging its
# right edge, and the location column then shows each marker's time code
# (the demo's Verse marker at 4 s), in the list's 15-pixel "Arial" on the
# window colour.
if opens_and_paints marker-directory alt+v m; then
  eval "$(xdotool getwindowgeometry --shell "$opened")"
  [ "$WIDTH" -eq 147 ] || fail "the marker directory opens $WIDTH pixels wide, not 147"
  # drag FROM-X TO-X Y: a press on an edge, a move in steps, a release.
  drag() {
    xdotool mousemove "$1" "$3" mousedown 1
    for step in 1 2 3 4; do
      pace
      xdotool mousemove $(($1 + ($2 - $1) * step / 4)) "$3"
    done
    xdotool mouseup 1
    xdotool mousemove 1010 750
  }
  geometry() { eval "$(xdotool getwindowgeometry --shell "$opened")"; }
  # The right edge to the screen's right, then the left edge to its left.
  drag $((X + WIDTH - 2)) 1020 $((Y + HEIGHT / 2))
  right_edge() { geometry; [ $((X + WIDTH)) -ge 1016 ]; }
  await 15 right_edge || fail "a drag of the marker directory's right edge left it at $((X + WIDTH))"
  drag $((X + 1)) 4 $((Y + HEIGHT / 2))
  left_edge() { geometry; [ "$X" -le 8 ]; }
  await 15 left_edge || fail "a drag of the marker directory's left edge left it at $X"
  verse=00:00:04:00
  located() { shows_text 15,0,400,34,Arial 5 "$verse" "$X" "$Y" "$WIDTH" "$HEIGHT"; }
  await 15 located || fail "the widened marker directory (${WIDTH} pixels) shows no location $verse"
  shot marker-directory-wide
  # Closed by a click on its close box, at the caption's right end.
  xdotool mousemove $((X + WIDTH - 12)) $((Y + 10)) click 1
  xdotool mousemove 1010 750
  await 15 not_shown "$opened" || fail "a click on the marker directory's close box left it open"
fi
opens_and_paints audio-buffer alt+v b
# File > Save Arrangement As... by keys, the name typed into the file dialog.
save_as UiTest.ARR
quit_program

# What the exit left in the ini file.
[ "$(ini_value MainWnd TapeTransBar)" = 1 ] || fail "TapeTransBar not saved open"
[ "$(ini_value MainWnd StatusBar)" = 1 ] || fail "StatusBar not saved open"
case "$(ini_value ArrangeWnd Window)" in 1\ *) ;; *) fail "ArrangeWnd Window not saved visible";; esac
case "$(ini_value BigClocWnd Window)" in 1\ *) ;; *) fail "BigClocWnd Window not saved visible";; esac
[ "$(ini_value ArrangeWnd Hzoom)" = 256 ] || fail "Hzoom after two zoom-in clicks is $(ini_value ArrangeWnd Hzoom)"

# Restart: the arrangement, the windows and the zoom come back.
start_program
await 30 named "$arrange" "Arrange - UiTest.ARR" ||
  fail "after restart the arrange caption is \"$(xdotool getwindowname "$arrange")\""
shot restart
read -r col_x col_y _ _ <<<"$(winfind rect ArrWnd_WC class:ArrColWnd_WC)"
row_top=$((col_y + 34 + 7 * 15))
await 15 header_is_not "$empty" || fail "after restart track 8 has lost its record track"
find_window '^Big Current Time$' >/dev/null || fail "the big clock did not reopen"
quit_program
[ "$(ini_value ArrangeWnd Hzoom)" = 256 ] || fail "Hzoom not kept across the restart"

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1
