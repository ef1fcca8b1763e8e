# Helpers of the arrange window's UI test scripts, which run in a mount
# namespace of their own with a small file system (scripts/smallfs.sh) where
# they need a disk that fills: their
# run folder and screen (arrui_begin), the program started on the run
# folder $run, its windows and message boxes waited for and read through
# winfind, and real input (xdotool) paced by the program. $top is the
# source tree; `shot NAME` saves the screen into $HRL_UI_SHOTS when that is
# set.
# Sourced with the script's own arguments, it first runs the script again
# inside such a namespace (or skips it where none can be made), unless the
# script set arrui_small_fs=0 before: its processing folder is then the run
# folder's own.
if [ "${arrui_small_fs:-1}" != 0 ]; then
  source "$top/scripts/smallfs.sh"
  if [ -z "${HRL_SMALL_FS_NS:-}" ]; then
    hrl_small_fs_available || { echo "SKIP: no mount namespace for a small file system"; exit 77; }
  fi
  hrl_small_fs_reexec "$0" "$@"
fi
source "$top/scripts/lib.sh"
source "$top/scripts/runfolder.sh"

# arrui_begin BUILD ARCH NAME [KB]: the test NAME's checks (ARCH: win32 or
# win64), its Wine prefix in BUILD, and its run folder: that of scripts/run
# with the demo open at start-up, its processing folder Proc\ a file
# system of KB kilobytes (given KB), and KeepSel on (a failed step leaves
# the selection as it was, so that the arrangement file saved after it must
# equal the one saved before); then the screen.
arrui_begin() {
  hrl_ui_checks "$2" md5sum
  local short=${3#arrange_}
  hrl_ui_begin "$1" "$3" "$1/${short%_ui_test}prefix"
  hrl_ui_demo_folder "$1" "$run" '1 0 0 900 640 1'
  if [ -n "${4:-}" ]; then
    hrl_ui_undo() { umount "$run/Proc" 2>/dev/null; }
    hrl_small_fs_mount "$run/Proc" "$4" || { echo "FAIL: no small file system"; exit 1; }
    sed -i 's/^RecordProcessDirectory=.*/RecordProcessDirectory=.\\Proc\\\r/' "$run/HRLMixerDef.INI"
  fi
  printf 'ActMix=%s\r\nActArr=%s\r\nKeepSel=1\r\n' "$(hrl_win_path "$run/Mix/Default.MIX")" \
    "$(hrl_win_path "$run/Arr/Demo.ARR")" >> "$run/HRLMixerDef.INI"
  hrl_start_xvfb "$work/fb" || { echo "FAIL: no Xvfb display"; exit 1; }
}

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
  hrl_ui_start 2700 WINEDEBUG=warn+module
  hrl_winfind_serve || fail "no winfind server"
}
# The arrange window of the arrangement file $1 (default Demo.ARR) and the
# main frame, once both are shown.
arrange_open() {
  arr_title="^Arrange - ${1:-Demo.ARR}"
  wait_for '[ -n "$(xdotool search --onlyvisible --name "$arr_title" 2>/dev/null)" ]' 60 || return 1
  arrange=$(xdotool search --onlyvisible --name "$arr_title" | head -1)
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
# Ends the message box with Return (or the key $2) and checks that no
# second one follows within three seconds of its going: a message that
# does not come cannot be waited for, so that much time must pass.
close_box_once() {
  xdotool key "${2:-Return}"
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
# the texts of its fields given after x y, joined by " / " (by default
# the Part's name and its Take's file, fields 120 and 402), and closes it.
part_info() {
  local x=$1 y=$2 out= id
  shift 2
  [ $# -gt 0 ] || set -- 120 402
  context_menu "$x" "$y" || return 1
  xdotool key f
  part_info_open || { echo "no dialog"; return 1; }
  for id in "$@"; do out="${out:+$out / }$(winfind text '#32770' "#$id")"; done
  echo "$out"
  xdotool key Escape
  part_info_closed || fail "Escape left Part Info open"
}
# Quits with Alt+X, answering No to each question on the way (the changes
# are not saved), and waits until the program has ended.
quit_program() {
  keys alt+x
  for _ in 1 2 3; do
    wait_for '[ -n "$(box_text)" ] || [ -z "$(xdotool search --onlyvisible --name "^HRL Mixer$" 2>/dev/null)" ]' 30
    [ -n "$(box_text)" ] && { xdotool key n; wait_for '[ -z "$(box_text)" ]' 30; }
  done
  wait_for '[ -z "$(xdotool search --onlyvisible --name "^HRL Mixer$" 2>/dev/null)" ]' 60 || fail "the program did not end"
  hrl_winfind_end
}
