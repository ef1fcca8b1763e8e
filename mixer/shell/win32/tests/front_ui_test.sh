#!/usr/bin/env bash
# Windows that open in front and come back where they were, in the real
# HRL Mixer.exe under Wine on an Xvfb screen, driven by real input events
# (xdotool) in the run folder of scripts/run (the demo and the default mix,
# the arrange window at its default place over the frame's left part):
#  - View > Marker Directory: the marker directory shows in front (its
#    list's "Verse" is on the screen), though it opens over the arrange
#    window;
#  - key Q: the small mixer view shows in front (column 1's name label is
#    on the screen, in the column's colours);
#  - an EQ inserted into column 1 through its menu and deleted again:
#    column 1 shows as before, and the saved mix holds its elements where
#    they were;
#  - a fader moved: Ctrl+Q at once saves the mix;
#  - a restart: the mixer window comes back with every column where it was.
# HRL_UI_SHOTS=<folder> keeps a picture of the screen at each step.
#   front_ui_test.sh BUILD_DIR win32|win64
set -u
here=$(cd "$(dirname "$0")" && pwd)
# A prefix of its own: other program tests run beside it. A failed check
# leaves the screen and its windows of that moment in the build tree.
source "$here/../../../../scripts/uiprologue.sh" "$1" "${2:-}" shell_win_front_ui_test frontuiprefix

hrl_ui_demo_folder "$build" "$run" '1 0 0 1000 700 1'
hrl_ui_open_at_start
mix=$run/Mix/Default.MIX

hrl_ui_screen

step=0
shot() {
  step=$((step + 1))
  [ -n "$shots" ] && mkdir -p "$shots" &&
    python3 "$root/scripts/xwd2png.py" "$dump" "$shots/$(printf '%02d' "$step")-$1.png"
  return 0
}
# Input is paced by the program: each event once it handled the last.
click_at() {
  xdotool mousemove "$1" "$2" click "${3:-1}"
  mouse_off
  hrl_ui_idle
}
# Keys go to the frame after a click on an empty place of it: right of the
# arrange window and of the mixer's columns.
keys() {
  click_at 900 500
  hrl_focus_after_click "$frame"
  xdotool key --delay 100 "$@"
  hrl_ui_idle
}
# A text is read off the screen without OCR: the program's own GDI draws
# it in the font and on the background of the window that should show it
# (winfind render), and the screen's picture must hold that ink exactly.
shows_text() {
  local ink=$work/ink.$RANDOM found
  winfind render "$1" "$2" "$3" >"$ink" || { rm -f "$ink"; return 1; }
  python3 "$here/screen.py" "$dump" find "$4" "$5" "$6" "$7" "$ink" >/dev/null
  found=$?
  rm -f "$ink"
  return "$found"
}
# A column's name label shows in front: a pixel inside it, left of the
# name, has the label's colour (the default mix's 0x404040).
label_shows() {
  local x y w h
  read -r x y w h <<<"$(winfind rect MixWnd_WC "$1")" && [ -n "${h:-}" ] && [ "$(pixel $((x + 4)) $((y + 4)))" = "64 64 64" ]
}
# The places of the eight columns, one "x y w h" a line.
columns() { for k in 1 2 3 4 5 6 7 8; do winfind rect MixWnd_WC "Track $k" || echo "none"; done; }
# The elements' vertical positions in the saved mix, by column.
element_tops() {
  python3 - "$mix" <<'PY'
import struct, sys
m = open(sys.argv[1], 'rb').read()
at = 60
for col in range(struct.unpack_from('<I', m, 40)[0]):
    count = struct.unpack_from('<I', m, at + 68)[0]
    at += 88
    tops = []
    for e in range(count):
        tops.append(str(struct.unpack_from('<i', m, at + 8)[0]))
        s, k = struct.unpack_from('<II', m, at + 24)
        at += 44 + s + 32 * k
    print(' '.join(tops))
PY
}
mix_stamp() { stat -c %y "$mix" 2>/dev/null; }
restamped() { [ "$(mix_stamp)" != "$1" ]; }
# Ctrl+Q, once: the mix file is written.
save_mix() {
  local before
  before=$(mix_stamp)
  keys ctrl+q
  await 10 restamped "$before"
}
no_frame() { ! xdotool search --onlyvisible --name '^HRL Mixer' >/dev/null 2>&1; }
quit() {
  keys alt+x
  if ! await 10 no_frame; then
    xdotool key Return
    await 30 no_frame || fail "the program did not end on Alt+X"
  fi
  hrl_winfind_end
  timeout 120 wineserver -w || fail "Wine's processes did not end within 2 minutes of the program's quitting"
}
start() {
  hrl_ui_start 600
  find_window "$1" >/dev/null || return 1
  one_frame() { [ "$(xdotool search --onlyvisible --name '^HRL Mixer' 2>/dev/null | wc -l)" -eq 1 ]; }
  await 60 one_frame || return 1
  frame=$(find_window '^HRL Mixer') && hrl_winfind_serve
}

start '^Arrange - Demo' || { fail "the program did not start with the demo"; exit 1; }
mouse_off
read -r ax ay aw ah <<<"$(rect_of ArrWnd_WC)" || { fail "no arrange window"; exit 1; }
shot start

# View > Marker Directory, chosen with the mouse while the arrange window
# is the active one, opens over it, in front of it: the list shows the
# demo's marker "Verse" in its 15-pixel Arial on the window colour.
click_at $((ax + 200)) $((ay + 10))
xdotool mousemove 150 32 click 1
await 10 hrl_menus_open 1 || fail "a click on View opened no menu"
xdotool key m
hrl_ui_idle
read -r mx my mw mh <<<"$(rect_of MrkDirWnd_WC)" || fail "View > Marker Directory opened no window"
if [ -n "${mh:-}" ]; then
  [ "$mx" -ge "$ax" ] && [ $((mx + mw)) -le $((ax + aw)) ] ||
    echo "note: the marker directory ($mx $my $mw $mh) does not lie over the arrange window ($ax $ay $aw $ah)"
  verse_shows() { shows_text 15,0,400,34,Arial 5 Verse "$mx" "$my" "$mw" "$mh"; }
  await 15 verse_shows || fail "the marker directory does not show in front: no \"Verse\" in its place"
  shot marker-directory
  # A click on the arrange window brings it over the marker directory,
  # which it then hides wholly; View > Marker Directory brings the marker
  # directory to the front again (it does not close the window the person
  # cannot see), and chosen once more, closes it.
  click_at $((ax + 200)) $((ay + 10))
  await 15 eval '! verse_shows' || echo "note: the arrange window does not cover the marker directory after a click"
  shot marker-directory-covered
  keys alt+v m
  await 15 verse_shows || fail "View > Marker Directory did not bring the covered marker directory to the front"
  shot marker-directory-again
  keys alt+v m
  await 15 eval '[ -z "$(winfind rect MrkDirWnd_WC)" ]' || fail "the marker directory did not close"
fi

# Key Q: the small mixer view, in front, though the arrange window lies
# over the frame's left part where the columns begin.
keys q
small() { read -r _ _ w _ <<<"$(winfind rect MixWnd_WC "Track 1")" && [ "${w:-0}" = 58 ]; }
await 20 small || fail "key Q showed no small mixer view"
await 20 label_shows "Track 1" || fail "the small mixer view does not show in front: column 1's label is not on the screen"
shot mixer-small
# Q again closes it; the arrange window comes back where it was.
keys q
arrange_back() { [ "$(winfind rect ArrWnd_WC)" = "$ax $ay $aw $ah" ]; }
await 20 eval '[ -z "$(winfind rect MixWnd_WC)" ]' || fail "the second Q left the mixer window open"
await 20 arrange_back || fail "the arrange window did not come back to $ax $ay $aw $ah ($(winfind rect ArrWnd_WC))"
shot mixer-closed

# Key X: the full view. Column 1's menu (the right button on its empty
# place under the label, where its track element has no window): Insert
# Element > the eighth type (an EQ), then Delete Element > the second
# element, the EQ just inserted. Column 1 then shows as before, and the mix
# saved holds the elements where they were.
keys x
await 20 label_shows "Track 1" || fail "key X showed no mixer in front"
read -r c1x c1y c1w c1h <<<"$(rect_of MixWnd_WC "Track 1")" || { fail "no column \"Track 1\""; exit 1; }
tops_before=$(element_tops)
column_before=$(pic "$c1x" "$c1y" "$c1w" 300)
click_at $((c1x + 45)) $((c1y + 16 + 10)) 3
await 10 hrl_menus_open 1 || fail "a right-click on column 1 opened no menu"
xdotool key --delay 150 Down Right Down Down Down Down Down Down Down Return
hrl_ui_idle
shot mixer-eq-inserted
click_at $((c1x + 45)) $((c1y + 8)) 3
await 10 hrl_menus_open 1 || fail "a right-click on column 1's label opened no menu"
xdotool key --delay 150 Down Down Right Down Return
hrl_ui_idle
column_same() { [ "$(pic "$c1x" "$c1y" "$c1w" 300)" = "$column_before" ]; }
await 15 column_same || fail "column 1 does not show as before the EQ was inserted and deleted"
shot mixer-eq-deleted
save_mix || fail "Ctrl+Q did not save the mix after the insert and delete"
tops=$(element_tops)
[ "$(head -1 <<<"$tops")" = "$(head -1 <<<"$tops_before")" ] ||
  fail "column 1's elements lie at $(head -1 <<<"$tops") in the saved mix, not at $(head -1 <<<"$tops_before")"
[ "$tops" = "$tops_before" ] || fail "the saved mix's elements moved: \"$tops\", before \"$tops_before\""

# Column 2's fader (its output element 96 pixels below the label; the
# volume fader at 3, 37, 20 x 110) dragged down: Ctrl+Q saves at once.
read -r c2x c2y _ _ <<<"$(rect_of MixWnd_WC "Track 2")"
fx=$((c2x + 1 + 13)) fy=$((c2y + 16 + 96 + 60))
xdotool mousemove "$fx" "$fy" mousedown 1
hrl_ui_idle
xdotool mousemove "$fx" $((fy + 10))
hrl_ui_idle
xdotool mousemove "$fx" $((fy + 20)) mouseup 1
mouse_off
hrl_ui_idle
save_mix || fail "Ctrl+Q right after a fader move did not save the mix"

# A restart shows the mixer window again (the mix was saved with it open),
# every column where it was. The arrange window is closed first (A), so
# that the restart opens none over the columns.
keys a
await 15 eval '! titled "^Arrange - "' || fail "key A left the arrange window open"
mouse_off
places=$(columns)
label_row=$(pic "$c1x" "$c1y" "$((8 * c1w))" 16)
quit
start '^HRL Mixer - Default.MIX$' || { fail "the restart did not show the mixer window with the mix"; exit 1; }
mouse_off
rect_of MixWnd_WC "Track 8" >/dev/null || fail "the restart's mixer window has no column \"Track 8\""
columns_back() { [ "$(columns)" = "$places" ]; }
await 20 columns_back || fail "after the restart the columns lie at $(columns | tr '\n' ';'), not $(tr '\n' ';' <<<"$places")"
labels_back() { [ "$(pic "$c1x" "$c1y" "$((8 * c1w))" 16)" = "$label_row" ]; }
await 20 labels_back || fail "after the restart the columns' name labels do not show where they were"
shot restart
quit

[ "$failures" -eq 0 ] && { echo "PASS"; exit 0; }
echo "$failures failure(s)"
exit 1
