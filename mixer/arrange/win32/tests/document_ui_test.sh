#!/usr/bin/env bash
# What the person made is kept, and a refusal says why, in the real HRL
# Mixer.exe under Wine on an Xvfb screen, driven by real input events
# (xdotool), on the demo of scripts/run whose processing folder is a small
# file system of the test's own:
# - Process > Normalize on a Part that is not selected says that a Part
#   must be selected first;
# - consolidating the Lead Part fills that folder while the new Take is
#   written: the error shows once, nothing is offered for deletion, the
#   Part keeps its Take, the Takes and the folder are as before, and the
#   saved arrangement opens again whole;
# - a Part muted by hand stays muted after a read that drops, for its
#   missing Take, the Part that overlapped it on its play channel, and is
#   saved muted; the missing Take is told once, by message 172;
# - Ctrl+O and File > New over unsaved edits ask whether to save them:
#   Cancel keeps the edits, Yes saves them before the file dialog, No lets
#   them go.
#   document_ui_test.sh BUILD_DIR win32|win64   (the Windows build tree and its Wine)
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$here/../../../..
source "$here/arrui.sh"
# The processing folder is a file system of 800 KB: the Lead Part's
# consolidated Take (8 s of 24-bit samples at 44.1 kHz, 1058400 bytes) is
# made there, and the disk fills while the engine writes it.
arrui_begin "$1" "${2:-}" arrange_document_ui_test 800

# The screen positions of the arrange window on this screen, one zoom
# step out: track rows from y 158 in steps of 15 (Drums, Bass, Chords,
# Lead), the demo's 16 seconds from x 75 to 419.
select_none() { rubber_band 560 300 540 290; }
select_lead() { rubber_band 520 204 250 203; }
# A row from its end to x: the Chords and Chords fade-out Parts, or
# Drums A and B.
select_chords() { rubber_band 520 189 200 188; }
select_drums() { rubber_band 520 159 120 158; }
# Mute (its context menu item) mutes the selected Parts.
mute_selected() {
  context_menu "$1" "$2" && xdotool key u
  wait_for '! hrl_menus_open 1' 10 || fail "Mute left the menu open"
}
lead="300 203" chords="200 188" drums="120 158"
# Expects a message box whose text is $2 (a pattern) for the step $1, and
# ends it with the key $3 (default Return), checking that no second one
# follows.
expect_box() {
  local text
  text=$(next_box)
  shot "$1"
  case $text in
    $2) close_box_once "$1" "${3:-Return}" ;;
    *) fail "$1: the message was '$text'"; [ -n "$text" ] && close_box_once "$1" "${3:-Return}" ;;
  esac
}
# The file dialog of title $1 is shown (within two minutes: a loaded
# machine has taken more than half a minute to open it); the path $2 is
# typed into it.
file_dialog() {
  dialog_title=$1
  wait_for '[ -n "$(xdotool search --onlyvisible --name "^$dialog_title\$" 2>/dev/null)" ]' 120 ||
    { fail "no $1 dialog"; return 1; }
  dialog_focused "$1"
  xdotool type --delay 20 "$(hrl_win_path "$2")"
  xdotool key Return
}
no_box_within() { sleep "$1"; [ -z "$(box_text)" ]; }
save_question="Save arrangement changes?"
missing_takes="Parts are referencing invalid Takes,*therefore, these Parts are not loaded."

start_program
arrange_open || { echo "FAIL: the demo did not open at start-up"; exit 1; }
click 16 526  # the whole demo in view
shot start

# Normalize on a Part that is not selected: the tools work on the
# selection, and the step says so.
select_none
process $lead n "Normalize Processor"
expect_box normalize-unselected "A Part must be selected first."
[ -z "$(proc_files)" ] || fail "normalize-unselected: made $(proc_files | tr '\n' ' ')"

# Consolidation of the Lead Part on a processing folder that fills.
takes_before=$(takes_sum)
select_lead
process $lead c ""
expect_box consolidate-full "Audio Take '*Proc*' read/write error!"
[ "$(takes_sum)" = "$takes_before" ] || fail "consolidate-full: the original Takes changed"
[ -z "$(proc_files)" ] || fail "consolidate-full: left in the processing folder: $(proc_files | tr '\n' ' ')"
[ ! -d "$run/Takes/qvReBin" ] || [ -z "$(ls -A "$run/Takes/qvReBin")" ] ||
  fail "consolidate-full: moved to the recycle folder: $(ls "$run/Takes/qvReBin")"
info=$(part_info $lead)
[ "$info" = "Lead / Demo Lead.ATAK" ] || fail "consolidate-full: the Lead Part is now '$info'"
if [ -n "$shots" ]; then
  keys alt+e
  wait_for 'hrl_menus_open 1' 10 && shot consolidate-full-edit-menu
  xdotool key Escape Escape
  wait_for '! hrl_menus_open 1' 10 || fail "Escape left the Edit menu open"
fi
# The failed step changed nothing to save: Ctrl+O asks nothing, and the
# saved demo opens again with every Part.
keys ctrl+o
file_dialog Open "$run/Arr/Demo.ARR"
no_box_within 3 || fail "opening the demo after the failed consolidation said: $(box_text)"
shot consolidate-full-reopened
info=$(part_info $lead)
[ "$info" = "Lead / Demo Lead.ATAK" ] || fail "after reopening the demo the Lead Part is '$info'"

# The Chords Part muted by hand, and the Lead Part moved onto its play
# channel 3 (Part Info's output list: Muted, Track 1, Track 2, Track 3),
# where it overlaps the Chords Part from another track.
select_chords
mute_selected $chords
select_none
[ "$(part_info $chords 138)" = Muted ] || fail "the Chords Part did not mute"
context_menu $lead && xdotool key f
part_info_open || fail "no Part Info for the Lead Part"
read -r bx by bw bh < <(winfind rect '#32770' '#138')
click $((bx + bw / 2)) $((by + bh / 2))
xdotool key Home Down Down Down Return
idle
[ "$(winfind text '#32770' '#138')" = "Track 3" ] || fail "Part Info's output shows '$(winfind text '#32770' '#138')'"
xdotool key Return
part_info_closed || fail "Return left Part Info open"
[ "$(part_info $lead 138)" = "Track 3" ] || fail "the Lead Part is not on track 3"
[ "$(part_info $chords 138)" = Muted ] || fail "the Chords Part is not muted after the Lead's move"

# Ctrl+O over these edits asks; Cancel keeps them and opens nothing.
keys ctrl+o
expect_box open-over-edits "$save_question" Escape
[ -z "$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null)" ] || fail "Cancel went on to the file dialog"
[ "$(part_info $lead 138)" = "Track 3" ] || fail "Cancel did not keep the edits"
# Yes saves them into Demo.ARR before the file dialog. The Lead's Take
# goes while that dialog is open: the arrangement read without it drops
# the Lead Part, says so once, and leaves the Chords Part muted.
keys ctrl+o
expect_box open-save-yes "$save_question" y
wait_for '[ -n "$(xdotool search --onlyvisible --name "^Open$" 2>/dev/null)" ]' 120 || fail "Yes opened no file dialog"
mv "$run/Takes/Demo Lead.ATAK" "$work/lead.away"
file_dialog Open "$run/Arr/Demo.ARR"
expect_box missing-take-ctrl-o "$missing_takes"
[ "$(part_info $chords 138)" = Muted ] || fail "the hand-muted Chords Part plays after the read"
# Saved as it stands, it stays muted in the file: the Part named Chords
# stores a play channel above 192.
winfind command QV_WC200 41004
wait_for '[ -n "$(box_text)" ] || [ -n "$(xdotool search --onlyvisible --name "^Save As$" 2>/dev/null)" ]' 120
[ -n "$(box_text)" ] && close_box_once save-as n
file_dialog "Save As" "$run/Arr/After.ARR"
wait_for '[ -s "$run/Arr/After.ARR" ]' 30 || fail "Save As wrote no file"
channel=$(python3 - "$run/Arr/After.ARR" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
n = struct.unpack_from('<I', data, 8)[0]
for i in range(n):
    at = 8 + 13316 + 128 * i
    start, = struct.unpack_from('<i', data, at)
    name = data[at + 4:at + 68].split(b'\0')[0]
    if start >= 0 and name == b'Chords':
        print(struct.unpack_from('<i', data, at + 72)[0])
PY
)
[ "$channel" = 195 ] || fail "the Chords Part is saved with play channel '$channel', not 195 (muted on 3)"
mv "$work/lead.away" "$run/Takes/Demo Lead.ATAK"

# File > New over an edit asks too: Cancel keeps the edit, No lets it go.
select_drums
mute_selected $drums
[ "$(part_info $drums 138)" = Muted ] || fail "the Drums Part did not mute"
winfind command QV_WC200 41000
expect_box new-over-edits "$save_question" Escape
[ "$(part_info $drums 138)" = Muted ] || fail "Cancel to New did not keep the edit"
winfind command QV_WC200 41000
expect_box new-no "$save_question" n
wait_for '[ -n "$(xdotool search --onlyvisible --name "^Arrange - \(untitled\)" 2>/dev/null)" ]' 30 ||
  fail "No to New left the arrangement"
shot new-untitled

quit_program

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "PASS"
