#!/usr/bin/env bash
# The arrange window's Part tools that open pop-ups or dialogs, and the
# automation record command with the transport stopped, in the real HRL
# Mixer.exe under Wine on an Xvfb screen, driven by real input events
# (xdotool), on the demo of scripts/run:
#  - I/O Assign (Ctrl+1) clicked on a selected Part opens the play-channel
#    pop-up ("Track 1" ... "Track 128"); Track 12 chosen, the selected Parts
#    go to channel 12 (the saved arrangement says so) and a Play from the
#    song's start, where only they played, is silent: channel 12 has no
#    column in the mix, and the play lists followed the change;
#  - with track 8's automation record track armed, F (Automation record)
#    with the transport stopped lays an Automation Part on track 8 and
#    makes its Take, the transport standing; Ctrl+Shift+A pressed on that
#    Part pops up the knobs its Take holds; Ctrl+S stores the Part with its
#    Take (the model's reader lists it, the Take's file holds its knob
#    events), and Ctrl+O of the same file and a new start of the program
#    bring it back without a message, with its Take's knobs (the Take's
#    events read from its file at the new start, the Part drawn the same);
#  - WaveForm (Ctrl+W picks its tool) clicked on a Part whose Take has no
#    overview builds the overview file under its progress dialog, and the
#    Part shows its waveform.
#   partmenus_ui_test.sh BUILD_DIR win32|win64
set -u
here=$(cd "$(dirname "$0")" && pwd)
# A prefix of its own: other program tests run beside it. A failed check
# leaves the screen and its windows of that moment in the build tree.
source "$here/../../../../scripts/uiprologue.sh" "$1" "${2:-}" arrange_partmenus_ui_test partmenusprefix

hrl_ui_demo_folder "$build" "$run" '1 0 0 1000 700 1'
hrl_ui_open_at_start
wav=$run/"QvSim board 0 out 1-2.wav"

hrl_ui_screen

pace() { hrl_ui_idle; }
click_at() { xdotool mousemove "$1" "$2" click "${3:-1}"; pointer_off; }
rect() { local r; r=$(winfind rect "$@") && [ -n "$r" ] && echo "$r"; }
# Keys go to the frame after a click on an empty place of it (below the
# arrange window); the screen has no window manager, so the test gives the
# frame the focus where the click left it elsewhere.
keys() {
  local X= Y= SCREEN= WINDOW=
  xdotool mousemove 900 600
  eval "$(xdotool getmouselocation --shell 2>/dev/null)"
  click_at 900 600
  [ -n "$WINDOW" ] && hrl_focus_after_click "$WINDOW"
  pace
  xdotool key --delay 100 "$@"
}
# Where a text of the program's menu font on the menu colour shows in the
# pop-up menu ("x y" of its ink; the program's GDI draws the expected ink:
# winfind render); fails when it does not.
menu_text_at() {
  local ink=$work/ink.$RANDOM found x y w h
  read -r x y w h <<<"$(rect '#32768')" || return 1
  winfind render menu 4 "$1" > "$ink" || { rm -f "$ink"; return 1; }
  python3 "$root/mixer/shell/win32/tests/screen.py" "$dump" find "$x" "$y" "$w" "$h" "$ink"
  found=$?
  rm -f "$ink"
  return "$found"
}
menu_shows() { menu_text_at "$1" >/dev/null; }
# A press on a Part that opens a pop-up: the button stays down while the
# menu shows, as a person holds it to pick an entry (a release on the
# entry under the pointer picks it).
press_for_menu() {
  local try
  for try in 1 2 3; do
    xdotool mousemove "$1" "$2" mousedown 1
    await 10 hrl_menus_open 1 && return 0
    xdotool mouseup 1
    pace
  done
  return 1
}
# The Parts of the saved arrangement, read by the model's own reader:
# track, name, start, end, partners, play channel, Take kind.
saved_parts() {
  (cd "$run" && timeout 120 "$HRL_WINE" "$build/mixer/demo/arrparts.exe" 'Takes\' 'Arr\Demo.ARR' 2>/dev/null) |
    tr -d '\r'
}
arr_sum() { cksum <"$run/Arr/Demo.ARR"; }
save_arrangement() {
  local before; before=$(arr_sum)
  keys ctrl+s
  await 20 eval '[ "$(arr_sum)" != "$before" ]' || fail "Ctrl+S saved no arrangement"
}

hrl_ui_start 800
await 120 titled '^Arrange - ' || { fail "no arrange window"; exit 1; }
await 30 titled '^HRL Mixer$' || { fail "no main frame"; exit 1; }
read -r bx by _ bh <<<"$(rect TapeTransWnd_WC)" || { fail "no tape-transport bar"; exit 1; }
read -r tx ty _ _ <<<"$(rect ArrWnd_WC class:ArrColWnd_WC)" || { fail "no track column"; exit 1; }
read -r ax ay aw ah <<<"$(rect ArrWnd_WC class:ArrChildWnd_WC)" || { fail "no Part area"; exit 1; }
shot start

# Rows of the Part area: 15 pixels from 34 below its top. Drums A (track
# 1) and Chords fade-in (track 3) play from the song's start, alone for
# its first 4 s; the song's start lies at the area's left edge.
row_y() { echo $((ay + 34 + $1 * 15 + 7)); }
part_x=$((ax + 60))
part_pic() { screen hash "$ax" $(($(row_y "$1") - 7)) 200 14; }

# The transport bar's buttons and lamps (see mixwnd_aut_ui_test.sh).
button_y=$((by + bh / 2))
transport() { click_at $((bx + 4 + $1 * 38 + 17)) "$button_y"; }
lamp() { read -r r g b < <(screen pixel "$1" $((button_y - 5))); }
play_lit() { lamp $((bx + 123)); [ "$g" -gt 150 ] && [ "$r" -lt 100 ]; }
stopped() { lamp $((bx + 123)); [ "$g" -lt 100 ] && lamp $((bx + 161)) && [ "$r" -lt 100 ]; }
now_display() { screen hash $((bx + 201)) $((by + 5)) 88 18; }
at_start=$(now_display)
at_song_start() { [ "$(now_display)" = "$at_start" ]; }
# The first marker's flag, clicked with the right button, locates there.
locate_start() {
  click_at $((ax + 47)) $((ay + 24)) 3
  await 15 at_song_start || fail "the first marker's flag did not locate to the song's start"
}
# The card begins its output file again when its outputs start after they
# stopped: a file shorter than at the pass's start began again, and the
# pass counts from its start (restarted says so).
frames() { local n; n=$(stat -c %s "$wav" 2>/dev/null || echo 44); echo $(((n - 44) / 6)); }
restarted=
grown() {
  local n; n=$(frames)
  if [ "$n" -lt "$2" ]; then restarted=1; [ "$n" -ge "$1" ]; else [ "$n" -ge $(($2 + $1)) ]; fi
}
held_still() { local n; n=$(frames); sleep 1; [ "$(frames)" -eq "$n" ]; }
# play_start NAME: a Play from the song's start of its first 3 s; the
# card's output of it, its frames counted from where the pass began, goes
# to $work/NAME.wav and its first frame to mark_NAME.
play_start() {
  local start
  locate_start
  start=$(frames)
  restarted=
  transport 3
  await 30 play_lit || fail "the $1 Play's lamp did not light"
  await 60 grown 132300 "$start" || fail "the card played no 3 s of the $1 Play"
  transport 2
  await 30 stopped || fail "Stop left the $1 Play running"
  await 60 held_still || fail "the card's output did not come to rest after the $1 Play"
  [ -n "$restarted" ] && start=0
  cp "$wav" "$work/$1.wav"
  eval "mark_$1=$start"
}
# silent NAME: the pass's first 2.5 s hold no sound (24-bit stereo frames).
silent() {
  python3 - "$work/$1.wav" "$(eval echo "\$mark_$1")" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()[44:]
first = int(sys.argv[2])
part = data[first * 6:(first + 110250) * 6]
sys.exit(0 if len(part) == 110250 * 6 and not any(part) else 1)
PY
}

# WaveForm on Drums A, before any Play (a stop builds the overviews of
# the Takes that played): its Take has no overview file; the progress
# dialog builds one in Wvf\, and the Part shows the waveform. Rows of 13
# pixels show none: the arrange window's vertical + (right of the marker
# strip) makes them taller first, its - (above the scroll bar) as they
# were after; the first row stays at the top.
overviews() { ls "$run/Wvf" 2>/dev/null | wc -l; }
[ "$(overviews)" -eq 0 ] || fail "the demo's overview folder is not empty at start"
read -r wx wy ww _ <<<"$(rect ArrWnd_WC)"
area() { screen hash "$ax" "$ay" 300 120; }
before_zoom=$(area)
click_at $((wx + ww - 12)) $((wy + 46))
await 15 eval '[ "$(area)" != "$before_zoom" ]' || fail "the vertical + left the rows as they were"
drums_pic() { screen hash "$ax" $((ay + 35)) 200 11; }
without=$(drums_pic)
keys ctrl+w
click_at "$part_x" $((ay + 40))
await 60 eval '[ "$(overviews)" -gt 0 ]' || fail "WaveForm built no overview file"
await 30 eval '[ "$(drums_pic)" != "$without" ]' || fail "Drums A shows no waveform after WaveForm"
shot waveform-built
# The - pressed until the rows are as they were (each press waits for its
# picture).
for _ in 1 2 3 4; do
  [ "$(area)" = "$before_zoom" ] && break
  zoomed=$(area)
  click_at $((wx + ww - 12)) $((wy + 416))
  await 15 eval '[ "$(area)" != "$zoomed" ]' || break
done
[ "$(area)" = "$before_zoom" ] || fail "the vertical - did not bring the rows back"

# The Play from the start before the channels change is heard.
play_start before
silent before && fail "the Play from the start before the move is silent"

# I/O Assign: Drums A and Chords fade-in selected by Ctrl+clicks, Drums A
# pressed: the pop-up shows the channels with the current one under the
# pointer, and the selected Parts take the one chosen.
keys ctrl+1
xdotool keydown ctrl
click_at "$part_x" "$(row_y 0)"
pace
click_at "$part_x" "$(row_y 2)"
xdotool keyup ctrl
pace
drums=$(part_pic 0)
press_for_menu "$part_x" "$(row_y 0)" || fail "I/O Assign opened no play-channel pop-up"
shot play-channel-menu
# The pointer goes to Track 12 with the button held, and lets it go there
# (the text found first, the topmost: Track 120 stands lower).
read -r mx my <<<"$(menu_text_at "Track 12")" || fail "the play-channel pop-up does not show Track 12"
[ -n "${my:-}" ] && xdotool mousemove $((mx + 4)) $((my + 4))
pace
xdotool mouseup 1
pointer_off
await 15 eval '! hrl_menus_open 1' || { fail "the play-channel pop-up stayed open"; xdotool key Escape; }
await 15 eval '[ "$(part_pic 0)" != "$drums" ]' || fail "Drums A looks as before the channel change"
shot play-channel-moved
save_arrangement
parts=$(saved_parts)
# Two Parts that overlap on one channel: the one made second is muted there
# (its channel 192 higher).
[ "$(grep -P "^\\d+\tDrums A\t" <<<"$parts" | cut -f7)" = 12 ] || fail "Drums A does not play on channel 12: $parts"
[ $(($(grep -P "^\\d+\tChords fade-in\t" <<<"$parts" | cut -f7) % 192)) = 12 ] ||
  fail "Chords fade-in is not on channel 12: $parts"
[ "$(grep -P "^\\d+\tBass\t" <<<"$parts" | cut -f7)" = 2 ] || fail "Bass left its channel 2: $parts"
play_start after
silent after || fail "the Play from the start still sounds with its Parts on channel 12"

# Automation record with the transport stopped: track 8's header menu gives
# it automation record track 1 (Create Record Track > Automation > Track 1),
# its record button arms it, and F lays an Automation Part over the
# locators (the demo's: the song's start and end) on it.
row=$((ty + 34 + 7 * 15 + 6))
dot() { read -r r g b < <(screen pixel $((tx + 34)) "$row"); }
dot_present() { dot; [ "$r" -gt 60 ] && [ "$r" = "$g" ]; }
dot_armed() { dot; [ "$r" -lt 40 ] && [ "$g" -lt 40 ]; }
header() { screen pixel $((tx + 5)) "$row"; }
header_is_not() { [ "$(header)" != "$1" ]; }
empty=$(header)
for _ in 1 2 3; do
  click_at $((tx + 10)) "$row" 3
  await 10 hrl_menus_open 1 && break
done
hrl_menus_open 1 || fail "a right click on track 8's header opened no context menu"
xdotool key Down Right
await 10 hrl_menus_open 2 || fail "the context menu opened no Create Record Track submenu"
xdotool key Down Right
await 10 hrl_menus_open 3 || fail "Create Record Track opened no Automation submenu"
xdotool key Return
await 15 header_is_not "$empty" || fail "track 8 got no automation record track"
await 15 dot_present || fail "track 8's automation record track shows no present dot"
click_at $((tx + 34)) "$row"
await 15 dot_armed || fail "the automation record track is not armed"
takes() { ls "$run/Takes" | wc -l; }
takes_before=$(takes)
empty_row=$(part_pic 7)
keys f
await 30 eval '[ "$(part_pic 7)" != "$empty_row" ]' || fail "F with the transport stopped laid no Part on track 8"
[ "$(takes)" -gt "$takes_before" ] || fail "F with the transport stopped made no Take"
stopped || fail "F started the transport"
shot automation-part
# Knob choice (Ctrl+Shift+A) pressed on the new Part: the pop-up lists the
# knobs its Take holds.
knob_menu() {
  keys ctrl+shift+a
  press_for_menu "$part_x" "$(row_y 7)" || { fail "$1: the knob choice opened no pop-up on the Automation Part"; return; }
  shot "$1-knob-menu"
  for name in "EQ 2-Band - Gain 1" "Output w/Fader - Pan"; do
    menu_shows "$name" || fail "$1: the knob pop-up does not list $name"
  done
  xdotool mouseup 1
  xdotool key Escape
  pointer_off
  await 15 eval '! hrl_menus_open 1' || fail "$1: the knob pop-up stayed open"
}
knob_menu automation
quit() {
  keys alt+x
  await 30 eval '! titled "^HRL Mixer"' || { xdotool key Return; await 30 eval '! titled "^HRL Mixer"'; } ||
    fail "the program did not end on Alt+X"
}
# The Automation Part is kept. Ctrl+S stores it on track 8 with its Take,
# whose file holds its knob table (256 bytes a knob) and its events (16
# bytes each; their count in the header's first kind word).
save_arrangement
parts=$(saved_parts)
[ "$(awk -F'\t' '$1 == 7 && $8 == 20' <<<"$parts" | wc -l)" = 1 ] ||
  fail "the saved arrangement holds no Automation Part on track 8: $parts"
python3 - "$(ls -t "$run"/Takes/*.CTAK | head -1)" <<'PY' || fail "the Automation Take's file holds no knob events"
import struct, sys
head = open(sys.argv[1], 'rb').read(522)
events, = struct.unpack_from('<I', head, 8 + 246)
start, end = struct.unpack_from('<II', head, 8 + 506)
table = end - start - 16 * events
sys.exit(0 if events > 0 and table > 0 and table % 256 == 0 else 1)
PY
# Ctrl+O of the same file, after a Play that left the now position past
# the start: the read puts it back at the start, and the Part is there as
# it was, without a message.
box_text() { winfind text '#32770' '#65535'; }
transport 3
await 30 play_lit || fail "the Play before Ctrl+O did not start"
await 30 eval '! at_song_start' || fail "the Play before Ctrl+O did not move the now position"
transport 2
await 30 stopped || fail "Stop left the Play before Ctrl+O running"
keys ctrl+o
await 120 titled '^Open$' || fail "Ctrl+O showed no Open dialog"
await 30 eval '[ "$(winfind focus)" = Open ]' || fail "the Open dialog did not take the keyboard focus"
xdotool type --delay 20 "$(hrl_win_path "$run/Arr/Demo.ARR")"
xdotool key Return
await 120 at_song_start || fail "Ctrl+O of the saved arrangement did not end"
pace
[ -z "$(box_text)" ] || { fail "Ctrl+O of the saved arrangement said: $(box_text)"; xdotool key Return; }
autom_pic=$(part_pic 7)
shot automation-reopened
knob_menu reopened
quit
# A new start opens the saved arrangement: the same again, the Take read
# from its file.
(cd "$run" && QVDRV_SIMULATION=1 timeout 800 "$HRL_WINE" "HRL Mixer.exe" >/dev/null 2>&1 &)
await 120 titled '^Arrange - ' || fail "no arrange window after the new start"
await 30 titled '^HRL Mixer$' || fail "no main frame after the new start"
read -r ax ay aw ah <<<"$(rect ArrWnd_WC class:ArrChildWnd_WC)" || fail "no Part area after the new start"
await 60 eval '[ "$(part_pic 7)" = "$autom_pic" ]' || fail "after a new start the Automation Part is not drawn as after Ctrl+O"
pace
[ -z "$(box_text)" ] || { fail "the new start said: $(box_text)"; xdotool key Return; }
shot automation-restarted
knob_menu restarted
quit
[ "$failures" -eq 0 ] && { echo "PASS"; exit 0; }
echo "$failures failure(s)"
exit 1
