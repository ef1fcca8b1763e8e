#!/usr/bin/env bash
# Off-line processing, Part Info, the tempo map and missing Takes in the
# real HRL Mixer.exe under Wine on an Xvfb screen, driven by real input
# events (xdotool), on the demo of scripts/run whose processing folder is a
# small file system of the test's own:
# - Normalize and DC removal of every Part, and a time-module stretch of a
#   stereo-linked pair of Parts, fill that folder in the middle of the step:
#   the error shows once, and the original Takes, the Parts' Takes and the
#   folder are as before the step;
# - Normalize, DC removal and a time-module stretch with a Take file taken
#   away before the step: message 179 names the file, and no file is made;
# - after each failed step the undo history is as the step found it: Redo
#   has nothing to redo, and Undo takes back the step before it;
# - Part Info (Ctrl+I and a click on a Part) opens its dialog with the
#   Part's name;
# - command 41017 loads a tempo map from a standard MIDI file, and the
#   transport bar and the arrange caption show it at once;
# - opening the demo without one of its Take files shows message 172 once.
#   offline_ui_test.sh BUILD_DIR win32|win64   (the Windows build tree and its Wine)
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$here/../../../..
source "$here/arrui.sh"
# The processing folder is a file system of 1500 KB: each new Take of a
# stretch of the demo fits in it, all of them together do not.
arrui_begin "$1" "${2:-}" arrange_offline_ui_test 1500

# What a failed step must leave: the original Takes and the processing
# folder as they were, and the Parts on their own Takes (the Lead Part
# looked at, which also shows the name the undo check gave it again).
unchanged() {
  [ "$(takes_sum)" = "$takes_before" ] || fail "$1: the original Takes changed"
  [ -z "$(proc_files)" ] || fail "$1: left in the processing folder: $(proc_files | tr '\n' ' ')"
  local info
  info=$(part_info 300 203)
  [ "$info" = "Lead 2 / Demo Lead.ATAK" ] || fail "$1: the Lead Part is now '$info'"
}
# The name of the Part at x y, from its Part Info.
part_name() {
  local info
  info=$(part_info "$1" "$2")
  echo "${info%% / *}"
}
# Names the Lead Part "Lead 2" through its Part Info, with "Update all
# other selected Parts name" off (`switch`: whether the box shows it on
# first, as the switch stands), so that no other selected Part takes the
# name.
rename_lead() {
  context_menu 300 203 && xdotool key f
  part_info_open || { fail "no Part Info to rename the Lead"; return; }
  dialog_focused "Part Info"
  xdotool type --delay 30 "Lead 2"
  local checked bx by bh
  checked=$(winfind checked '#32770' '#121')
  [ "$checked" = "$1" ] || fail "Part Info shows 'Update all other selected Parts name' as $checked, not $1"
  if [ "$checked" = 1 ]; then
    read -r bx by _ bh < <(winfind rect '#32770' '#121')
    click $((bx + 6)) $((by + bh / 2))
  fi
  shot rename
  xdotool key Return
  part_info_closed || fail "Return left Part Info open"
}
# The undo history as a failed step found it, looked at through the keys:
# Redo has nothing to redo, and Undo takes back the step before it, the
# Lead Part's new name. A step left in the history would be undone in
# place of the name; one left to redo would show in the folders. The
# name is given again (Part Info, opened to read it, is a step of its
# own, after which nothing can be redone).
history_kept() {
  keys ctrl+y
  keys ctrl+z
  local name
  name=$(part_name 300 203)
  [ "$name" = Lead ] || fail "$1: Undo after it left the Lead Part named '$name'"
  rename_lead 0
}
# Runs Process item `key` on the Part at x y (its parameter dialog
# `dialog`, given `value` when there is one) and expects one message box
# whose text holds `want`.
failing_step() {
  local what=$1 x=$2 y=$3 key=$4 dialog=$5 want=$6 value=${7:-} text
  process "$x" "$y" "$key" "$dialog" "$value"
  text=$(next_box)
  shot "$what"
  case $text in
    *"$want"*) ;;
    *) fail "$what: the message was '$text', not one with '$want'" ;;
  esac
  [ -n "$text" ] && close_box_once "$what"
  # The Edit menu as the step left it, for the eye.
  if [ -n "$shots" ]; then
    keys alt+e
    wait_for 'hrl_menus_open 1' 10 || fail "$what: Alt+E opened no Edit menu"
    shot "$what-edit-menu"
    xdotool key Escape Escape
    wait_for '! hrl_menus_open 1' 10 || fail "$what: Escape left the Edit menu open"
  fi
  history_kept "$what"
  unchanged "$what"
}

hrl_tempo_midi "$work/tempo.mid"

stretch_dialog="Time Stretch"
start_program
arrange_open || { echo "FAIL: the demo did not open at start-up"; exit 1; }
# The whole demo in view (one zoom step out), every Part selected. The
# screen positions are those of the arrange window on this screen: track
# rows from y 158 in steps of 15, the demo's 16 seconds from x 75 to 419.
click 16 526
# Bass and Chords (tracks 1 and 2, of equal start and length)
# stereo-linked: the time module then stretches them together, two new
# Takes that together do not fit in the processing folder. Then the step
# that the failed ones must leave at the top of the undo history: the Lead
# Part's new name.
select_pair() { rubber_band 200 206 170 170; }
select_all() { rubber_band 560 300 100 152; }
select_lead() { rubber_band 520 204 250 203; }
select_pair
context_menu 200 173 && xdotool key l
# Linking says nothing when it works: the menu goes, then a message that
# would say otherwise is given a second to come.
wait_for '! hrl_menus_open 1' 10 || fail "the stereo link left the menu open"
sleep 1
[ -z "$(box_text)" ] && [ -z "$(winfind text '#32770')" ] ||
  { fail "the stereo link said: $(box_text)"; xdotool key Return; }
rename_lead 1
[ "$(part_name 300 203)" = "Lead 2" ] || fail "the Lead Part was not renamed"
[ "$(part_name 200 188)" = Chords ] || fail "Part Info renamed another Part"
select_all
shot selected
takes_before=$(takes_sum)

# Every Part at once: each new Take fits in the processing folder, all
# together do not, so the folder fills while the engine writes them.
failing_step normalize-full 120 158 n "Normalize Processor" "Proc\\"
select_all
failing_step dc-removal-full 120 158 d "" "Proc\\"

# The Take file of the selected Part taken away: 179 names it, and no file
# takes its place.
mv "$run/Takes/Demo Lead.ATAK" "$work/lead.away"
takes_before=$(takes_sum)
select_lead
failing_step normalize-missing 300 203 n "Normalize Processor" 'Takes\Demo Lead.ATAK'
select_lead
failing_step dc-removal-missing 300 203 d "" 'Takes\Demo Lead.ATAK'
select_lead
failing_step stretch-missing 300 203 t "$stretch_dialog" 'Takes\Demo Lead.ATAK' 125
[ ! -e "$run/Takes/Demo Lead.ATAK" ] || fail "a missing Take was made again"
mv "$work/lead.away" "$run/Takes/Demo Lead.ATAK"
takes_before=$(takes_sum)

# The linked Bass and Chords stretched to 125 %: each new Take fits in the
# processing folder, the two together do not.
select_pair
failing_step stretch-full 200 173 t "$stretch_dialog" "Proc\\" 125
for part in "200 173 Bass / Demo Bass.ATAK" "200 188 Chords / Demo Chords.ATAK"; do
  read -r x y want <<<"$part"
  info=$(part_info "$x" "$y")
  [ "$info" = "$want" ] || fail "stretch-full: the Part at $x $y is now '$info'"
done

# Part Info: the Info tool (Ctrl+I) on the Bass Part opens its dialog with
# the Part's values.
keys ctrl+i
click 200 173
part_info_open || fail "Ctrl+I and a click on a Part opened no Part Info"
shot part-info
# The demo's Bass: from bar 3 (4 s at 120 BPM) for 5 bars, 2 bars into
# its Take of 8 bars, on play channel 2, layer 0.
for field in "120 Bass" "124 00:00:04:00.0" "126 00:00:10:00.0" "128 00:00:04:00.0" "138 Track 2" "136 0" \
             "402 Demo Bass.ATAK" "408 00:00:16:00.0"; do
  read -r id want <<<"$field"
  got=$(winfind text '#32770' "#$id")
  [ "$got" = "$want" ] || fail "Part Info field $id shows '$got', not '$want'"
done
xdotool key Escape
part_info_closed || fail "Escape left Part Info open"
click 56 58  # the arrow tool again

# Command 41017 with a valid MIDI file: the map loads, and the transport
# bar and the arrange caption show it at once.
winfind command QV_WC200 41017
wait_for '[ -n "$(xdotool search --onlyvisible --name "^Open$" 2>/dev/null)" ]' 30 || fail "41017 opened no file dialog"
dialog_focused Open
xdotool type --delay 20 "$(hrl_win_path "$work/tempo.mid")"
xdotool key Return
# The map loaded shows as the bar's tempo; a fault as a message.
wait_for '[ -n "$(box_text)" ] || [ "$(winfind text TapeTransWnd_WC "#5")" = "100.00" ]' 30
[ -z "$(box_text)" ] || { fail "the tempo map import said: $(box_text)"; xdotool key Return; }
shot tempo-map
[ "$(winfind text TapeTransWnd_WC '#5')" = "100.00" ] || fail "the transport bar's tempo is $(winfind text TapeTransWnd_WC '#5')"
[ "$(winfind text TapeTransWnd_WC '#4')" = "03/04" ] || fail "the transport bar's meter is $(winfind text TapeTransWnd_WC '#4')"
case $(winfind text ArrWnd_WC) in
  *"tempo.mid (Tempo map)"*) ;;
  *) fail "the arrange caption does not name the map: $(winfind text ArrWnd_WC)" ;;
esac

# Quit (without saving), take a Take file away, start again: the demo
# opens without the Parts of that Take and says so once.
quit_program
timeout 120 wineserver -w || fail "Wine's processes did not end within 2 minutes of the program's quitting"
mv "$run/Takes/Demo Bass.ATAK" "$work/bass.away"
start_program
text=$(next_box)
shot missing-take-open
case $text in
  *"Parts are referencing invalid Takes"*) close_box_once "opening without a Take" ;;
  *) fail "opening without a Take showed '$text'" ;;
esac
arrange_open || fail "the demo did not open without one of its Takes"
keys alt+x
wait_for '[ -n "$(box_text)" ] || [ -z "$(xdotool search --onlyvisible --name "^HRL Mixer$" 2>/dev/null)" ]' 30
[ -n "$(box_text)" ] && xdotool key n

# Every library the program asked for was in the run folder (Wine's
# probing of its own display drivers aside).
unloaded=$(cat "$work"/program-*.log | grep 'Failed to load module' | grep -v '\.drv"' | sort -u)
[ -z "$unloaded" ] || fail "the program could not load: $unloaded"

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "PASS"
