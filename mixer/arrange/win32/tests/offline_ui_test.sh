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
source "$top/scripts/smallfs.sh"
if [ -z "${HRL_SMALL_FS_NS:-}" ]; then
  hrl_small_fs_available || { echo "SKIP: no mount namespace for a small file system"; exit 77; }
fi
hrl_small_fs_reexec "$0" "$@"

build=$1
source "$top/scripts/lib.sh"
source "$top/scripts/runfolder.sh"
hrl_ui_checks "${2:-}" md5sum
hrl_ui_begin "$build" arrange_offline_ui_test "$build/offlineprefix"
hrl_ui_undo() { umount "$run/Proc" 2>/dev/null; }

# The run folder of scripts/run with the demo open at start-up; the
# processing folder Proc\ is a file system of 1500 KB: each new Take of a
# stretch of the demo fits in it, all of them together do not.
hrl_ui_demo_folder "$build" "$run" '1 0 0 900 640 1'
hrl_small_fs_mount "$run/Proc" 1500 || { echo "FAIL: no small file system"; exit 1; }
sed -i 's/^RecordProcessDirectory=.*/RecordProcessDirectory=.\\Proc\\\r/' "$run/HRLMixerDef.INI"
# A failed step leaves the selection as it was (KeepSel), so that the
# arrangement file saved after it must equal the one saved before.
printf 'ActMix=%s\r\nActArr=%s\r\nKeepSel=1\r\n' "$(hrl_win_path "$run/Mix/Default.MIX")" \
  "$(hrl_win_path "$run/Arr/Demo.ARR")" >> "$run/HRLMixerDef.INI"

hrl_start_xvfb "$work/fb" || { echo "FAIL: no Xvfb display"; exit 1; }

shots=${HRL_UI_SHOTS:-}
shot() { [ -n "$shots" ] && python3 "$top/scripts/xwd2png.py" "$work/fb/Xvfb_screen0" "$shots/$1.png"; }

# Waits up to $2 seconds (default 30) for `cmd` ($1, a shell command) to
# succeed.
wait_for() {
  local i
  for i in $(seq 1 $((${2:-30} * 5))); do
    eval "$1" && return 0
    sleep 0.2
  done
  return 1
}
# The program, with Wine's report of every library it could not load, and
# the one winfind that answers the script's questions about its windows.
start_program() {
  (cd "$run" && QVDRV_SIMULATION=1 WINEDEBUG=warn+module timeout 2700 "$HRL_WINE" "HRL Mixer.exe" >/dev/null \
     2>>"$work/loads.log" &)
  hrl_winfind_serve || fail "no winfind server"
}
arrange_open() {
  wait_for '[ -n "$(xdotool search --onlyvisible --name "^Arrange - Demo.ARR" 2>/dev/null)" ]' 60 || return 1
  arrange=$(xdotool search --onlyvisible --name "^Arrange - Demo.ARR" | head -1)
  # The splash window has the frame's title too: it goes as the frame
  # comes, and the frame is the one window of that title left.
  wait_for '[ "$(xdotool search --onlyvisible --name "^HRL Mixer\$" 2>/dev/null | wc -l)" -eq 1 ]' 30 || return 1
  frame=$(xdotool search --onlyvisible --name '^HRL Mixer$' | head -1)
}
# The text of the message box on the screen (its text control), or "".
box_text() { winfind text '#32770' '#65535'; }
# Part Info is open once its dialog shows the Part's name (field 120),
# which the dialog fills before it shows; closed once no dialog of that
# title is left.
part_info_open() { wait_for '[ "$(winfind text "#32770")" = "Part Info" ] && [ -n "$(winfind text "#32770" "#120")" ]' 30; }
part_info_closed() { wait_for '[ "$(winfind text "#32770")" != "Part Info" ]' 30; }
# Typed keys reach the dialog of title $1 once the keyboard focus is in it
# (winfind focus: the focused control's nearest window with a caption).
# Wine hands keys to that focus, though the X server gives them to the
# top-level window that holds a dialog made as a child window.
dialog_focused() {
  focus_title=$1
  wait_for '[ "$(winfind focus)" = "$focus_title" ]' 30 || fail "the $1 dialog did not take the keyboard focus"
}
# Waits for a message box and prints its text; "" after 60 s.
next_box() {
  wait_for '[ -n "$(box_text)" ]' 60
  box_text
}
# Ends the message box with Return and checks that no second one follows
# within three seconds of its going: a message that does not come cannot
# be waited for, so that much time must pass.
close_box_once() {
  xdotool key Return
  # (A box still there after this is the same or a second one: either
  # fails below.)
  wait_for '[ -z "$(box_text)" ]' 30 || true
  sleep 3
  local again
  again=$(box_text)
  [ -z "$again" ] || { fail "$1: a second message followed: $again"; xdotool key Return; wait_for '[ -z "$(box_text)" ]' 30; }
}
# Input pacing. Input events reach the program in order, but what one
# leads to (the pointer's new place, a drag's state, a field taken) shows
# nothing to wait on before the next arrives: between such inputs the
# helpers below wait until the program has handled the last one
# (hrl_ui_idle). Every check waits for the state it expects (wait_for).
idle() { hrl_ui_idle; }
# A click once the program has seen the pointer arrive: a click sent with
# the move may reach it at the old place.
click() {
  xdotool mousemove "$1" "$2"
  idle
  xdotool click "${3:-1}"
  idle
}
# Keys to the frame, after a click on an empty place of it.
keys() {
  click 880 300 1
  xdotool key --delay 100 "$@"
  idle
}
# A rubber band from an empty place at x1 y1 to x2 y2: the Parts it
# touches become the selection.
rubber_band() {
  xdotool mousemove "$1" "$2"
  idle
  xdotool mousedown 1
  idle
  xdotool mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2))
  idle
  xdotool mousemove "$3" "$4"
  idle
  xdotool mouseup 1
  idle
}
# Types `text` into the focused field of a dialog and ends the field with
# Return (a field's value is taken when it is left).
type_field() {
  xdotool type --delay 30 "$1"
  xdotool key Return
  idle
}
# Opens the Part context menu of the Part at x y with one right-click: the
# menu window must come (a program still busy after a step takes the click
# once it is free). Every right-click on a Part opens it, also the first
# after a menu or a dialog that the last one opened.
visible_windows() { xdotool search --onlyvisible --name "" 2>/dev/null | wc -l; }
context_menu() {
  local before
  before=$(visible_windows)
  click "$1" "$2" 3
  wait_for '[ "$(visible_windows)" -gt "$before" ]' 60 && return 0
  fail "a right-click at $1 $2 opened no context menu"
  return 1
}
# The first field of each parameter dialog, by its title. A parameter
# dialog is known by that field: normalize's run dialogs (the scan before
# it, the processing after it) bear its title too, and a Return that
# reaches the scan's dialog ends that one.
first_field() {
  case $1 in
    "Normalize Processor") echo 158 ;;
    "$stretch_dialog") echo 254 ;;
  esac
}
# The Part context menu's Process item `key` on the Part at x y. A
# parameter dialog of the title `dialog` that comes before any message
# (normalize's target level, the time module's ratio) is taken as it
# stands, or with `value` typed into its first field, once it holds the
# keyboard focus.
process() {
  context_menu "$1" "$2" || return 1
  local before
  before=$(visible_windows)
  xdotool key o
  wait_for '[ "$(visible_windows)" -gt "$before" ]' 10 || { fail "no Process submenu at $1 $2"; return 1; }
  xdotool key "$3"
  local title=$4 field
  [ -n "$title" ] || return 0
  field=$(first_field "$title")
  wait_for '[ -n "$(box_text)" ] || [ -n "$(winfind rect "#32770" "#$field")" ]' 60
  if [ -z "$(box_text)" ]; then
    dialog_focused "$title"
    [ -n "${5:-}" ] && type_field "$5"
    xdotool key Return
    # The dialog goes; a message that follows may bear its title.
    wait_for '[ -n "$(box_text)" ] || [ -z "$(winfind rect "#32770" "#$field")" ]' 30 ||
      fail "Return left the $title dialog open"
  fi
}
takes_sum() { (cd "$run/Takes" && md5sum -- *.ATAK); }
proc_files() { find "$run/Proc" -type f | sort; }
# The Part Info dialog of the Part at x y, from its context menu: prints
# the Part's name and its Take's file (fields 120 and 402) and closes it.
part_info() {
  context_menu "$1" "$2" || return 1
  xdotool key f
  part_info_open || { echo "no dialog"; return 1; }
  echo "$(winfind text '#32770' '#120') / $(winfind text '#32770' '#402')"
  xdotool key Escape
  part_info_closed || fail "Escape left Part Info open"
}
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
keys alt+x
for _ in 1 2 3; do
  wait_for '[ -n "$(box_text)" ] || [ -z "$(xdotool search --onlyvisible --name "^HRL Mixer$" 2>/dev/null)" ]' 30
  [ -n "$(box_text)" ] && { xdotool key n; wait_for '[ -z "$(box_text)" ]' 30; }
done
wait_for '[ -z "$(xdotool search --onlyvisible --name "^HRL Mixer$" 2>/dev/null)" ]' 60 || fail "the program did not end"
hrl_winfind_end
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
unloaded=$(grep 'Failed to load module' "$work/loads.log" | grep -v '\.drv"' | sort -u)
[ -z "$unloaded" ] || fail "the program could not load: $unloaded"

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "PASS"
