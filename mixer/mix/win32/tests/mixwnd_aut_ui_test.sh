#!/usr/bin/env bash
# The real HRL Mixer.exe under Wine on an Xvfb screen, driven by real input
# events (xdotool) in the run folder of scripts/run, mixing the demo:
#  - an EQ inserted into column 3 through its menu and deleted again leaves
#    the card's output 1-2 as it was: two Plays from the song's start, one
#    before and one after, are equal sample for sample;
#  - with an automation record track on column 1's automation track armed,
#    column 1's fader dragged down from the mixer window during Record is
#    written into a new automation Take; the fader put back up, the next
#    Play lowers the output where the recording did and from there on is
#    the recording sample for sample, and leaves the fader where it moved.
# Each pass is the card's output file copied once the pass stopped; the
# passes are aligned on their first sounding frame (passcmp.py).
#   mixwnd_aut_ui_test.sh BUILD_DIR win32|win64
set -u
here=$(cd "$(dirname "$0")" && pwd)
# A prefix of its own: other program tests run beside it. A failed check
# leaves the screen and its windows of that moment in the build tree.
source "$here/../../../../scripts/uiprologue.sh" "$1" "${2:-}" mix_win_aut_ui_test mixautprefix

hrl_ui_demo_folder "$build" "$run" '1 0 0 1000 700 1'
hrl_ui_open_at_start
wav=$run/"QvSim board 0 out 1-2.wav"

hrl_ui_screen

# await LIMIT CHECK...: the check, every 0.2 s until it holds, for at most
# LIMIT seconds. What an input leads to is waited for where something shows
# it; after menus and drags, which show nothing to wait on, the next input
# waits until the program has handled the last (pace: hrl_ui_idle).
pace() { hrl_ui_idle; }
click_at() { xdotool mousemove "$1" "$2" click "${3:-1}"; pointer_off; }
# A drag in one move, as a hand that grabs a fader and pulls it.
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  pace
  xdotool mousemove "$3" "$4"
  pace
  xdotool mouseup 1
  pointer_off
}
# Keys go to the frame after a click on an empty place of it (right of the
# mixer's columns and of the arrange window). The screen has no window
# manager: where the click left the X focus elsewhere (none, in a loaded
# run, and key A reached no window), the test gives the frame the focus, as
# a click-to-focus manager would.
keys() {
  local X= Y= SCREEN= WINDOW=
  xdotool mousemove 900 600
  eval "$(xdotool getmouselocation --shell 2>/dev/null)"  # WINDOW: the frame, under the pointer
  click_at 900 600
  [ -n "$WINDOW" ] && hrl_focus_after_click "$WINDOW"
  pace
  xdotool key --delay 100 "$@"
}
# The frames the output file holds (44 bytes of header, two 24-bit samples
# a frame), and whether it holds $1 more than at $2. The card begins the
# file again when its outputs start after they stopped: a file shorter than
# at $2 began again, and counts from its start (restarted says so).
frames() { local n; n=$(stat -c %s "$wav" 2>/dev/null || echo 44); echo $(((n - 44) / 6)); }
restarted=
grown() {
  local n; n=$(frames)
  if [ "$n" -lt "$2" ]; then restarted=1; [ "$n" -ge "$1" ]; else [ "$n" -ge $(($2 + $1)) ]; fi
}
rect() { local r; r=$(winfind rect "$@") && [ -n "$r" ] && echo "$r"; }
# True once the output file held still for a second: the card wrote what
# it played out after a Stop and takes nothing more while the transport
# stands (real time must pass to see that nothing comes).
held_still() { local n; n=$(frames); sleep 1; [ "$(frames)" -eq "$n" ]; }

hrl_ui_start 800
await 120 titled '^Arrange - ' || { fail "no arrange window"; exit 1; }
await 30 titled '^HRL Mixer$' || { fail "no main frame"; exit 1; }
read -r bx by _ bh <<<"$(rect TapeTransWnd_WC)" || { fail "no tape-transport bar"; exit 1; }
read -r tx ty _ _ <<<"$(rect ArrWnd_WC class:ArrColWnd_WC)" || { fail "no track column"; exit 1; }
read -r ax ay _ ah <<<"$(rect ArrWnd_WC class:ArrChildWnd_WC)" || { fail "no Part area"; exit 1; }
# The transport bar's buttons (34 pixels wide, 4 apart from x = 4: rewind,
# fast forward, stop, play, record), their lamps beside the symbols, and
# the now-position display right of them.
button_y=$((by + bh / 2))
transport() { click_at $((bx + 4 + $1 * 38 + 17)) "$button_y"; }
lamp() { read -r r g b < <(screen pixel "$1" $((button_y - 5))); }
play_lit() { lamp $((bx + 123)); [ "$g" -gt 150 ] && [ "$r" -lt 100 ]; }
record_lit() { lamp $((bx + 161)); [ "$r" -gt 200 ] && [ "$g" -lt 60 ]; }
stopped() { lamp $((bx + 123)); [ "$g" -lt 100 ] && lamp $((bx + 161)) && [ "$r" -lt 100 ]; }
now_display() { screen hash $((bx + 201)) $((by + 5)) 88 18; }
at_start=$(now_display)  # the demo opens at the song's start
at_song_start() { [ "$(now_display)" = "$at_start" ]; }

# The arrange window (key A shows and hides it; it stands in front of the
# mixer window) locates the transport to the song's start: its view
# scrolled to the start, a right click on the first marker's flag.
locate_start() {
  keys a
  await 15 titled '^Arrange - ' || fail "key A showed no arrange window"
  for _ in $(seq 1 12); do xdotool mousemove $((ax - 9)) $((ay + ah + 8)) click 1; done
  pace
  click_at $((ax + 47)) $((ay + 24)) 3
  await 15 at_song_start || fail "the first marker's flag did not locate to the song's start"
  keys a
  await 15 eval '! titled "^Arrange - "' || fail "key A left the arrange window open"
}
# pass_once: a transport button from the song's start, then, once the card has
# played SECONDS of it, what the rest of the arguments say (or nothing),
# Stop; the output file is copied to $work/NAME.wav once the card has
# written what it played out after the stop; the frame it began at goes to
# mark_NAME.
pass_once() {
  local name=$1 button=$2 lit=$3 seconds=$4 start stop
  shift 4
  start=$(frames)
  restarted=
  transport "$button"
  await 30 "$lit" || fail "the $name pass's lamp did not light"
  await 60 grown $((seconds * 44100)) "$start" || fail "the card played no $seconds s of the $name pass"
  [ $# -gt 0 ] && "$@"
  transport 2
  await 30 stopped || fail "Stop left the $name pass running"
  stop=$(frames)
  await 60 held_still || fail "the card's output did not come to rest after the $name pass"
  cp "$wav" "$work/$name.wav"
  [ -n "$shots" ] && cp "$wav" "$shots/$name.wav"  # kept with the screenshots
  [ -n "$restarted" ] && start=0
  echo "$name pass from frame $start to $stop"
  eval "mark_$name=$start seconds_$name=$(((stop - start) / 44100 + 1))"
}

# pass: pass_once made again when the program stopped it with its report
# that the machine could not feed the stream in time (hrl_ui_pass).
pass() { hrl_ui_pass "$1" pass_once "$@"; }

# The mixer window (the arrange window hidden first): column 1's and 3's
# places, column 1's output element 96 pixels below the 16-pixel label,
# with its solo button (73, 19) and volume fader (3, 37; 20 x 110).
keys a
keys x
await 30 rect MixWnd_WC "Track 8" >/dev/null || { fail "key X opened no mixer window"; exit 1; }
read -r c1x c1y _ _ <<<"$(rect MixWnd_WC "Track 1")"
read -r c3x c3y _ _ <<<"$(rect MixWnd_WC "Track 3")"
out_x=$((c1x + 1)) out_y=$((c1y + 16 + 96))
fader_x=$((out_x + 13)) fader_up=$((out_y + 60)) fader_down=$((out_y + 90))

# EQ: a Play of 4 s, column 3's menu (the right button below its label,
# where its track element has no window) inserts the main module's eighth
# type (EQ 2-Band (Mono), after five inputs and two track elements) at the
# top, the menu of its name label deletes the second element (the new EQ,
# below the track element); a Play of 4 s again.
pass eq_before 3 play_lit 4
insert_eq() {
  click_at $((c3x + 45)) $((c3y + 26)) 3
  pace
  xdotool key --delay 150 Down Right Down Down Down Down Down Down Down Return
}
delete_eq() {
  click_at $((c3x + 45)) $((c3y + 8)) 3
  pace
  xdotool key --delay 150 Down Down Right Down Return
}
# (The elements below a deleted one keep their places: the column's
# picture after the delete is neither the one before nor the one with the
# EQ.)
column3() { screen hash "$c3x" "$c3y" 92 300; }
changed() { [ "$(column3)" != "$1" ]; }
before=$(column3)
insert_eq
await 15 changed "$before" || fail "Insert Element changed nothing in column 3"
shot mixer-eq-inserted
with_eq=$(column3)
delete_eq
await 15 changed "$with_eq" || fail "Delete Element changed nothing in column 3"
locate_start
pass eq_after 3 play_lit 4
if ! python3 "$here/passcmp.py" same "$work/eq_before.wav" "$mark_eq_before" "$work/eq_after.wav" "$mark_eq_after"; then
  fail "the output after an EQ was inserted and deleted is not the output before"
  # The two passes kept with the failure's screen, for passcmp.py to be run on again.
  [ -n "${hrl_ui_faildir:-}" ] && cp "$work/eq_before.wav" "$work/eq_after.wav" "$hrl_ui_faildir/"
fi

# Automation: track 8's header menu gives it automation record track 1
# (Create Record Track > Automation > Track 1: column 1's knobs record
# there), its record button arms it; column 1 is soloed.
locate_start
keys a
await 15 titled '^Arrange - ' || fail "key A showed no arrange window"
row=$((ty + 34 + 7 * 15 + 6))
dot() { read -r r g b < <(screen pixel $((tx + 34)) "$row"); }
dot_present() { dot; [ "$r" -gt 60 ] && [ "$r" = "$g" ]; }
dot_armed() { dot; [ "$r" -lt 40 ] && [ "$g" -lt 40 ]; }
# The header's left edge changes once a record track is assigned; the dot's
# grey alone cannot tell a new button from the empty column's background.
header() { screen pixel $((tx + 5)) "$row"; }
header_is_not() { [ "$(header)" != "$1" ]; }
empty=$(header)
# Each key waits for the menu or submenu it acts in to show (a menu window
# each, class #32768): a key sent before its menu shows is lost.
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
keys a
click_at $((out_x + 80)) $((out_y + 26))
pace
# Record: 2 s in, the fader dragged down 30 pixels; 3 s later (or a second
# more than half the time before the move, when longer), Stop.
fader_moved=
move_fader() {
  # The card's output file's frames before and after the drag: where the
  # recording heard the move, for the comparison (passcmp.py follows).
  moved_from=$(frames)
  drag "$fader_x" "$fader_up" "$fader_x" "$fader_down"
  moved_to=$(frames)
  fader_moved=1
  # The recording goes on a second more than half as long as it ran before
  # the move (3 s at least): the comparison leaves out the last second (the
  # Stop's fade) and wants a quarter of the rest after the move, and on a
  # loaded machine the move can come late in the pass.
  local at after; at=$(frames)
  after=$(((at - start) / 2 + 44100 > 132300 ? (at - start) / 2 + 44100 : 132300))
  await 60 grown "$after" "$at" || fail "the card stopped after the fader move"
  shot mixer-recording
}
# A recording cut short by the program's report is made again with the
# fader put back up, when it had been dragged down (a drag puts it back
# within a pixel: the played pass is compared with the last recording).
redo_recorded() {
  [ -n "$fader_moved" ] && drag "$fader_x" "$fader_down" "$fader_x" "$fader_up"
  fader_moved=
}
pass recorded 4 record_lit 2 move_fader
# The recording's Take: the newest automation Take (a try cut short left one too).
newest_take() { ls -t "$run/Takes/"Autom*.CTAK 2>/dev/null | head -1; }
await 15 eval '[ -s "$(newest_take)" ]' || fail "the recording wrote no automation Take"
keys a
await 15 titled '^Arrange - ' || fail "key A showed no arrange window"
shot arrange-automation-part
keys a
await 15 eval '! titled "^Arrange - "' || fail "key A left the arrange window open"
# The fader back up where it was (its picture changes), then Play from the
# start, a second longer than the recording.
fader_pic() { screen hash $((out_x + 3)) $((out_y + 37)) 20 110; }
fader_down_pic=$(fader_pic)
drag "$fader_x" "$fader_down" "$fader_x" "$fader_up"
await 15 eval '[ "$(fader_pic)" != "$fader_down_pic" ]' || fail "the fader did not move back up"
locate_start
pass played 3 play_lit $((seconds_recorded + 1))
shot mixer-played
if ! python3 "$here/passcmp.py" follows "$work/recorded.wav" "$mark_recorded" "$work/played.wav" "$mark_played" 22050 \
  "${moved_from:-0}" "${moved_to:-0}"; then
  fail "the Play after the recording does not follow the recorded fader"
  # The recording's automation Take (the move's written time) and the two
  # passes kept with the failure's screen.
  [ -n "${hrl_ui_faildir:-}" ] && cp "$(newest_take)" "$work/recorded.wav" "$work/played.wav" "$hrl_ui_faildir/"
fi

# The mix saved (Ctrl+Q): column 1's output volume is where the automation
# left it, below 0 dB (32768) though the fader was put back up before Play.
mix_sum=$(cksum <"$run/Mix/Default.MIX")
keys ctrl+q
await 15 eval '[ "$(cksum <"$run/Mix/Default.MIX")" != "$mix_sum" ]' || fail "Ctrl+Q saved no mix"
volume=$(python3 - "$run/Mix/Default.MIX" <<'PY'
import struct, sys
m = open(sys.argv[1], 'rb').read()
at = 60 + 88  # column 1's elements; the output is its third, its state length, pan, solo, volume
count = struct.unpack_from('<I', m, 60 + 68)[0]
for e in range(count):
    s, k = struct.unpack_from('<II', m, at + 24)
    if e == 2:
        print(struct.unpack_from('<5i', m, at + 44)[3])
    at += 44 + s + 32 * k
PY
)
echo "column 1's volume after the Play: ${volume:-?} (0 dB = 32768)"
[ -n "$volume" ] && [ "$volume" -lt 16384 ] || fail "the Play left column 1's fader at ${volume:-?}, not where the recording moved it"

keys alt+x
await 30 eval '! titled "^HRL Mixer"' || { xdotool key Return; await 30 eval '! titled "^HRL Mixer"'; } ||
  fail "the program did not end on Alt+X"
[ "$failures" -eq 0 ] && { echo "PASS"; exit 0; }
echo "$failures failure(s)"
exit 1
