#!/usr/bin/env bash
# The mixer window of the real HRL Mixer.exe under Wine on an Xvfb screen,
# driven by real input events (xdotool) in the run folder of scripts/run
# (the demo arrangement and the default mix): key X opens it with the
# mix's eight columns, each hosting its elements' windows; Q changes to the
# small view and closes it, X opens it again. On the card's output 1-2
# (the simulated machine's WAV file, read as it grows): a solo click on
# column 2 leaves its track alone and a pan drag to the right moves it to
# the right channel only; during Play a fader drag lowers it by the factor
# its knob value gives (the value read from the mix file saved afterwards,
# 32768 = 0 dB; measured by a second Play from the song's start over the
# same seconds), a mute click silences it. The output elements'
# meters are read every second of Play while the window is open and in none
# while it is closed (the card's log of those reads); after Stop a meter
# falls back to silence.
#   mixwnd_ui_test.sh BUILD_DIR win32|win64
set -u
here=$(cd "$(dirname "$0")" && pwd)
# A prefix of its own: other program tests run beside it. A failed check
# leaves the screen and its windows of that moment in the build tree.
source "$here/../../../../scripts/uiprologue.sh" "$1" "${2:-}" mix_win_ui_test mixuiprefix

hrl_ui_demo_folder "$build" "$run" '1 0 0 1000 700 1'
hrl_ui_open_at_start
wav=$run/"QvSim board 0 out 1-2.wav"
# The card's count, per second of output, of the host's reads of the words
# of the elements that write its outputs (the output elements' meters).
reads=$run/"QvSim board 0 out reads.txt"

hrl_ui_screen

# The frames the output file holds now (44 bytes of header, two 24-bit
# samples a frame).
frames() { local n; n=$(stat -c %s "$wav" 2>/dev/null || echo 44); echo $(((n - 44) / 6)); }
# True once the output holds $2 frames more than $1.
grown() { [ "$(frames)" -ge $(($1 + $2)) ]; }
# Lets the card play two seconds more (96000 frames at 48 kHz): the
# effect of each action is measured over them, so that much output must
# pass; a loaded machine takes longer, the limit is a minute.
play_on() { await 60 grown "$(frames)" 96000 || fail "the card stopped playing (at frame $(frames))"; }
# Ctrl+Q saves the mix: the file's modification time moves.
mix_stamp() { stat -c %y "$run/Mix/Default.MIX" 2>/dev/null; }
restamped() { [ "$(mix_stamp)" != "$1" ]; }
# The program takes Ctrl+Q only while it counts the mix changed, which it
# learns from its periodic comparison of the elements' states: a key that
# came before the comparison saw a knob's move does nothing, and is sent
# again.
ctrl_q_saves() {
  local before=$1 _
  for _ in 1 2 3 4 5 6; do
    keys ctrl+q
    await 5 restamped "$before" && return 0
  done
  return 1
}
save_mix() { ctrl_q_saves "$(mix_stamp)" || fail "Ctrl+Q did not save the mix"; }
read_lines() { if [ -f "$reads" ]; then wc -l <"$reads"; else echo 0; fi; }
# Waits up to 60 s until the reads log holds more than $1 lines.
wait_lines() {
  for _ in $(seq 1 300); do [ "$(read_lines)" -gt "$1" ] && return 0; sleep 0.2; done
  return 1
}
# The reads counts of log lines $1+1 .. $2.
reads_of() { sed -n "$(($1 + 1)),$2p" "$reads" | awk '{print $2}' | tr '\n' ' '; }
# Input pacing. Input events reach the program in order, but what a click,
# a drag's step or a key leads to inside the mixer window shows nothing
# to wait on before the next input arrives: the helpers below wait until
# the program has handled each (hrl_ui_idle). Every check waits for the
# state it expects (await), and the output is measured by its frames.
click_at() {
  xdotool mousemove "$1" "$2" click "${3:-1}"
  mouse_off
  hrl_ui_idle
}
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  hrl_ui_idle
  xdotool mousemove "$1" $(( ($2 + $4) / 2 ))
  hrl_ui_idle
  xdotool mousemove "$3" "$4"
  hrl_ui_idle
  xdotool mouseup 1
  mouse_off
  hrl_ui_idle
}
# Keys go to the frame after a click on an empty place of it (right of
# the columns: the mixer window's empty area while it is open).
keys() {
  click_at 900 500 1
  xdotool key --delay 100 "$@"
  hrl_ui_idle
}

hrl_ui_start 750
arrange=$(find_window '^Arrange - ') || { fail "no arrange window"; exit 1; }
# The splash window has the frame's title too: it goes as the frame comes.
one_frame() { [ "$(xdotool search --onlyvisible --name '^HRL Mixer$' 2>/dev/null | wc -l)" -eq 1 ]; }
await 30 one_frame || fail "no main frame, or the splash stays"
frame=$(find_window '^HRL Mixer$') || { fail "no main frame"; exit 1; }
xdotool windowactivate --sync "$frame" >/dev/null 2>&1
# The arrange window stands in front of the frame: key A closes it.
keys a
await 15 eval '! titled "^Arrange - "' || fail "key A left the arrange window open"

# Key X: the mixer window with the mix's eight columns, each showing its
# elements (more than its background's colours, not black).
keys x
rect_of MixWnd_WC >/dev/null || { fail "key X opened no mixer window"; exit 1; }
rect_of MixWnd_WC "Track 8" >/dev/null || fail "the mixer window shows no column \"Track 8\""
# The columns have painted their elements.
painted() { [ "$(colours "$1" "$2" "$3" "$4")" -gt 8 ] && [ "$(black "$1" "$2" "$3" "$4")" -lt 50 ]; }
read -r x1 y1 w h <<<"$(rect_of MixWnd_WC "Track 1")"
[ -n "${h:-}" ] && await 20 painted "$x1" "$y1" "$((8 * w))" "$h"
shot mixer-full
[ "$(xdotool getwindowname "$frame")" = "HRL Mixer - Default.MIX" ] ||
  fail "the caption is \"$(xdotool getwindowname "$frame")\" with the mixer window open"
# The columns stand side by side, one pitch (their width) apart; the last
# one's place is asked too.
read -r x1 y1 w h <<<"$(rect_of MixWnd_WC "Track 1")" || { fail "no column \"Track 1\""; exit 1; }
[ "$w" = 92 ] || fail "column 1 is $w pixels wide in the full view"
read -r x8 _ _ _ <<<"$(rect_of MixWnd_WC "Track 8")" || fail "no column \"Track 8\""
[ "${x8:-0}" = $((x1 + 7 * w)) ] || fail "column 8 is at x ${x8:-?}, not 7 pitches right of column 1"
for k in 1 2 3 4 5 6 7 8; do
  x=$((x1 + (k - 1) * w))
  [ "$(colours "$x" "$y1" "$w" "$h")" -gt 8 ] || fail "column $k shows no element windows"
  [ "$(black "$x" "$y1" "$w" "$h")" -lt 50 ] || fail "column $k is black"
done

# Q: the small view; Q again closes it; X opens the full view again.
keys q
small_view() { read -r x y w h <<<"$(rect_of MixWnd_WC "Track 1")" && [ "${w:-0}" = 58 ]; }
await 20 small_view
shot mixer-small
read -r x y w h <<<"$(rect_of MixWnd_WC "Track 1")" || fail "Q left no column shown"
[ "${w:-0}" = 58 ] || fail "column 1 is ${w:-?} pixels wide in the small view"
[ "$(colours "${x:-0}" "${y:-0}" "${w:-1}" "${h:-1}")" -gt 8 ] || fail "the small view's column 1 shows nothing"
keys q
no_mixer() { [ -z "$(winfind rect MixWnd_WC)" ]; }
await 15 no_mixer || fail "Q in the small view left the mixer window open"
await 15 eval '[ "$(xdotool getwindowname "$frame")" = "HRL Mixer" ]' || fail "the caption did not return to \"HRL Mixer\""
keys x
read -r c2x c2y _ _ <<<"$(rect_of MixWnd_WC "Track 2")" || { fail "X did not open the mixer window again"; exit 1; }
read -r c1x c1y _ _ <<<"$(rect_of MixWnd_WC "Track 1")"

# Column 2's output element lies 96 pixels below the 16-pixel label; in it
# the pan fader (3, 3; 66 x 12), the solo button (73, 19), the volume fader
# (3, 37; 20 x 110) and the mute button (73, 167).
out_x=$((c2x + 1)) out_y=$((c2y + 16 + 96))
# Its meter (26, 37; 12 x 110).
meter_pic() { pic $((out_x + 26)) $((out_y + 37)) 12 110; }

# The tape-transport bar: buttons 34 pixels wide and 4 apart from x = 4
# (rewind, fast forward, stop, play, record), then the now position's field
# (control 0), which shows where the demo opens: the song's start.
read -r bx by bw bh <<<"$(rect_of TapeTransWnd_WC)" || { fail "no tape-transport bar"; exit 1; }
transport() { click_at $((bx + 4 + $1 * 38 + 17)) $((by + bh / 2)) 1; }
song_start=$(winfind text TapeTransWnd_WC '#0')
[ -n "$song_start" ] || fail "the now position's field shows nothing"
# A click on the now position asks where to locate ("Locate (hh:mm:ss:ff)");
# the song's start typed there locates the transport back to it.
now_is() { [ "$(winfind text TapeTransWnd_WC '#0')" = "$1" ]; }
locate_start() {
  local nx ny nw nh
  read -r nx ny nw nh <<<"$(rect_of TapeTransWnd_WC '#0')"
  click_at $((nx + nw / 2)) $((ny + nh / 2)) 1
  await 30 titled '^Locate \(hh' || { fail "a click on the now position asked nothing"; return 1; }
  xdotool key --delay 100 End shift+Home
  xdotool type --delay 100 "$song_start"
  xdotool key Return
  await 30 now_is "$song_start" || fail "the Locate box did not locate to the song's start ($song_start)"
}

# Solo and pan of column 2 set before Play: the solo button, the pan fader
# dragged to the right end. Then Play from the song's start: four seconds of
# it are the fader's reference (column 2 alone, on the right), then the
# fader is dragged down, and after two more seconds the mute is clicked.
click_at $((out_x + 80)) $((out_y + 26)) 1
drag $((out_x + 30)) $((out_y + 9)) $((out_x + 75)) $((out_y + 9))
# The card writes its file on after a Stop, or begins it again when its
# outputs start after they stopped: a Play counts from the file's frame at
# its click, or from 0 when the file began again.
began() { local n; n=$(frames); [ "$n" -lt "$m_play1" ] && m_play1=0; [ "$n" -gt $((m_play1 + 48000)) ]; }
play1() {
  m_play1=$(frames)
  transport 3
  await 60 began || { fail "Play wrote no output"; return 1; }
  m_ref=$(frames)
  reads_open=$(read_lines)
  play_on && play_on || return 1
  m_fader=$(frames)
  drag $((out_x + 13)) $((out_y + 60)) $((out_x + 13)) $((out_y + 80))
  play_on || return 1
  click_at $((out_x + 80)) $((out_y + 174)) 1
  m_mute_done=$(frames)
  play_on || return 1
  m_end=$(frames)
  reads_open_end=$(read_lines)
  shot mixer-playing
  transport 2
}
# A Play cut short by the program's report is made again with the fader
# and the mute put back as they were before it (by their pictures). The
# drag back up puts the fader back within a pixel: the mix then saved
# holds the fader's value over the Play's reference seconds.
fader_pic() { pic $((out_x + 3)) $((out_y + 37)) 20 110; }
mute_pic() { pic $((out_x + 70)) $((out_y + 164)) 16 12; }
fader_before=$(fader_pic) mute_before=$(mute_pic)
# The meter as it shows silence, before any Play.
meter_silent=$(meter_pic)
ref_mix= fader_saved=
redo_play1() {
  if [ "$(mute_pic)" != "$mute_before" ]; then
    click_at $((out_x + 80)) $((out_y + 174)) 1
    await 15 eval '[ "$(mute_pic)" = "$mute_before" ]' || fail "the mute click did not put the mute back"
  fi
  if [ "$(fader_pic)" != "$fader_before" ]; then
    local moved; moved=$(fader_pic)
    drag $((out_x + 13)) $((out_y + 80)) $((out_x + 13)) $((out_y + 60))
    await 15 eval '[ "$(fader_pic)" != "$moved" ]' || fail "the fader did not move back up"
    fader_before=$(fader_pic)
    # Back where an earlier redo saved it, the mix may equal the saved one,
    # which the program then does not save again: the file holds it already.
    if [ "$fader_before" = "$fader_saved" ]; then
      ctrl_q_saves "$(mix_stamp)" || true
    else
      save_mix
    fi
    fader_saved=$fader_before
    ref_mix=$work/ref.MIX
    cp "$run/Mix/Default.MIX" "$ref_mix"
  fi
}
hrl_ui_pass play1 play1
# Ctrl+Q saves the mix with the knobs as they were left.
save_mix
cp "$wav" "$work/play1.wav"

# The fader's level is measured against the same seconds of the song: the
# mute clicked off, a second Play from the song's start with the fader
# where it was dragged, as long as the first Play's reference reached
# (with a second to spare). How long the clicks and drags took under load
# does not matter.
click_at $((out_x + 80)) $((out_y + 174)) 1
locate_start
played2() { local n; n=$(frames); [ "$n" -lt "$m_play2" ] && m_play2=0; [ "$n" -ge $((m_play2 + m_fader - m_play1 + 48000)) ]; }
play2() {
  m_play2=$(frames)
  transport 3
  await 120 played2 || fail "the second Play stopped at frame $(frames) (from $m_play2)"
  transport 2
}
hrl_ui_pass play2 play2
# Stopped, the mixer reads silence: column 2's meter falls back to what it
# showed before any Play.
meter_quiet() { [ "$(meter_pic)" = "$meter_silent" ]; }
await 30 meter_quiet || fail "column 2's meter does not fall back to silence after Stop"
cp "$wav" "$work/play2.wav"

# The output as it was written: solo, pan, fader and mute against the
# column 2 knob values the mix file holds.
python3 - "$work/play1.wav" "$work/play2.wav" "$run/Mix/Default.MIX" "$m_ref" "$m_fader" "$m_mute_done" "$m_end" \
  "$m_play1" "$m_play2" "$ref_mix" <<'PY' || failures=$((failures + 1))
import math, struct, sys
wav1, wav2, mix = sys.argv[1:4]
ref, fader, mute_done, end, play1, play2 = (int(v) for v in sys.argv[4:10])
ref_mix = sys.argv[10]

def channels(path):
    data = open(path, 'rb').read()[44:]
    n = len(data) // 6
    s = [int.from_bytes(data[i:i + 3], 'little', signed=True) for i in range(0, 6 * n, 3)]
    return s[0::2], s[1::2]

left, right = channels(wav1)
right2 = channels(wav2)[1][play2:]

def rms(ch, a, b):
    b = min(b, len(ch))
    return math.sqrt(sum(v * v for v in ch[a:b]) / max(1, b - a))

def first_over(ch, level, start=0):
    return next((i for i in range(start, len(ch)) if abs(ch[i]) > level), None)

# Column 2's output element: the third element record of the second column;
# its state is length, pan, solo, volume, mute.
def output_state(path):
    m = open(path, 'rb').read()
    at = 60
    state = None
    for col in range(2):
        count = struct.unpack_from('<I', m, at + 68)[0]
        at += 88
        for e in range(count):
            s, k = struct.unpack_from('<II', m, at + 24)
            if col == 1 and e == 2:
                state = struct.unpack_from('<5i', m, at + 44)
            at += 44 + s + 32 * k
    return state

state = output_state(mix)
pan_value, solo_value, volume, mute_value = state[1], state[2], state[3], state[4]
# The fader's value over the reference seconds: 0 dB, or where a Play made
# again after the program's report began (the fader dragged back up).
ref_volume = output_state(ref_mix)[3] if ref_mix else 32768
bad = []
# A block of frames after each action is skipped for the card's buffering.
settle = 24000
# Solo and pan to the right end: column 2 alone, on the right channel only.
if pan_value != 128:
    bad.append('the pan drag left the pan at %d, not the right end' % pan_value)
if rms(left, ref, fader) != 0:
    bad.append('the left channel sounds with the pan at the right end')
level = rms(right, ref, fader)
if level < 100:
    bad.append('column 2 is silent while it is soloed, on the right (rms %.1f)' % level)
# The fader: over the same seconds of the song (the Plays aligned on the
# first frame of column 2 over 4096, scaled by the fader in the second),
# the level falls by volume / ref_volume (the fader scale: 32768 is 0 dB).
want = volume / float(ref_volume)
got = None
if not (0.02 < want < 0.9):
    bad.append('the fader drag left the volume at %d' % volume)
else:
    song1, song2 = first_over(right, 4096, play1), first_over(right2, 4096 * want)
    a = max(ref, song1 or 0) + settle
    if song1 is None or song2 is None or a >= fader:
        bad.append('no reference seconds for the fader (column 2 first sounds at %s and %s, reference %d-%d)'
                   % (song1, song2, ref, fader))
    elif song2 + fader - song1 > len(right2):
        bad.append('the second Play holds %d frames, not the reference\'s %d' % (len(right2) - song2, fader - song1))
    else:
        got = rms(right2, song2 + a - song1, song2 + fader - song1) / max(rms(right, a, fader), 1e-9)
        print('fader measured over song frames %d-%d' % (a - song1, fader - song1))
        # The same music at two settings: a dropout half in either Play is
        # the only other difference.
        if abs(got - want) > 0.1 * want:
            bad.append('the fader lowered the output by %.3f, its knob says %.3f' % (got, want))
# Mute: silence.
if mute_value != 1:
    bad.append('the mute click left the mute at %d' % mute_value)
if rms(left, mute_done + settle, end) != 0 or rms(right, mute_done + settle, end) != 0:
    bad.append('the output still sounds after the mute click')
for b in bad:
    print('FAIL: ' + b)
print('levels: soloed on the right %.0f, fader %s (knob %.3f)' % (level, '%.3f' % got if got else '?', want))
sys.exit(1 if bad else 0)
PY

# Column 3's menu (the right button on its empty place under the label,
# where its track element has no window): Insert Element > the eighth type
# (EQ 2-Band (Mono), after the five inputs and two track elements of the
# main module), then Delete Element > the second element. The mix saved
# after each (Ctrl+Q) holds the column's elements.
column_types() {
  python3 - "$run/Mix/Default.MIX" <<'PY'
import struct, sys
m = open(sys.argv[1], 'rb').read()
at = 60
for col in range(3):
    count = struct.unpack_from('<I', m, at + 68)[0]
    at += 88
    types = []
    for e in range(count):
        t = struct.unpack_from('<I', m, at)[0]
        s, k = struct.unpack_from('<II', m, at + 24)
        types.append(str(t))
        at += 44 + s + 32 * k
print(' '.join(types))
PY
}
read -r c3x c3y _ _ <<<"$(rect_of MixWnd_WC "Track 3")"
before_types=$(column_types)
click_at $((c3x + 45)) $((c3y + 16 + 10)) 3
xdotool key --delay 150 Down Right Down Down Down Down Down Down Down Return
shot mixer-eq-inserted
save_mix
[ "$(column_types)" = "220 300 300 901" ] || fail "Insert Element gave column 3 \"$(column_types)\" (before: $before_types)"
# The new element now lies where the first click was: the menu again from
# the column's name label.
click_at $((c3x + 45)) $((c3y + 8)) 3
xdotool key --delay 150 Down Down Right Down Return
save_mix
[ "$(column_types)" = "$before_types" ] || fail "Delete Element left column 3 \"$(column_types)\", not \"$before_types\""

# The window closed by X: the idle refresh stops with it (nothing to
# check from outside but that the program still answers), Alt+X quits.
keys x
await 15 no_mixer || fail "X with the frame active left the mixer window open"

# Meters: every second of the Play above, with the window open, the
# output elements' words were read; during Play with the window closed,
# after the second in which it closed, none are.
open_counts=$(reads_of "$reads_open" "$reads_open_end")
[ -n "$open_counts" ] || fail "no reads logged during Play with the window open"
for n in $open_counts; do [ "$n" -gt 0 ] || { fail "a second of Play with the window open had no meter reads ($open_counts)"; break; }; done
closed_play() {
  closed_from=$(read_lines)
  transport 3
  wait_lines $((closed_from + 4)) || fail "the card logged no seconds of Play with the window closed"
  transport 2
}
hrl_ui_pass closed_play closed_play
closed_counts=$(reads_of $((closed_from + 1)) $((closed_from + 4)))
for n in $closed_counts; do [ "$n" -eq 0 ] || { fail "meter reads go on with the window closed ($closed_counts)"; break; }; done
echo "meter reads per second: open $open_counts; closed $closed_counts"
# Alt+X quits; a question about the mix, if one comes, gets its default
# answer. The next start waits until Wine's processes of this one ended.
no_frame() { ! xdotool search --onlyvisible --name '^HRL Mixer' >/dev/null 2>&1; }
quit() {
  keys alt+x
  if ! await 10 no_frame; then
    xdotool key Return
    await 30 no_frame || fail "the program did not end on Alt+X"
  fi
  timeout 120 wineserver -w || fail "Wine's processes did not end within 2 minutes of the program's quitting"
}
quit

# The mix was last saved with its window open: a restart opens the mix
# and shows it again.
hrl_ui_start 200
frame=$(find_window '^HRL Mixer - Default.MIX$') || fail "the restart did not show the mixer window with the mix"
rect_of MixWnd_WC "Track 8" >/dev/null || fail "the restart's mixer window has no column \"Track 8\""
shot mixer-restart
[ -n "$frame" ] && quit

[ "$failures" -eq 0 ] && { echo "PASS"; exit 0; }
echo "$failures failure(s)"
exit 1
