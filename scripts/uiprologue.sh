# The start every UI test script of the program shares. Sourced as the
# script's first step:
#   source ".../scripts/uiprologue.sh" BUILD ARCH NAME PREFIX [TOOL...]
# it sources scripts/lib.sh and scripts/runfolder.sh, makes the checks
# (hrl_ui_checks ARCH TOOL...: a skip where something is missing), the
# begin step (hrl_ui_begin: the Wine prefix BUILD/PREFIX, the work folder
# $work with the run folder's place $run, the end's clean-up and verdict),
# and keeps each failed check's screen in BUILD/test-output/NAME. It sets
# build, root (the source tree), dump (the screen's picture) and shots
# ($HRL_UI_SHOTS), and gives the screen helpers below; a script that needs
# one of them otherwise defines its own after this.
build=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/lib.sh"
source "$root/scripts/runfolder.sh"
hrl_ui_checks "$2" "${@:5}"
hrl_ui_begin "$build" "$3" "$build/$4"
hrl_ui_keep_failures "$build/test-output/$3"
dump=$work/fb/Xvfb_screen0
shots=${HRL_UI_SHOTS:-}

# hrl_ui_open_at_start [ARR] [MIX]: the ini lines that make start-up open
# the demo's arrangement file ARR and mix file MIX (Arr\Demo.ARR and
# Mix\Default.MIX of the run folder; "-" leaves one out).
hrl_ui_open_at_start() {
  local arr=${1:-$run/Arr/Demo.ARR} mix=${2:-$run/Mix/Default.MIX}
  [ "$arr" = - ] || printf 'ActArr=%s\r\n' "$(hrl_win_path "$arr")" >> "$run/HRLMixerDef.INI"
  [ "$mix" = - ] || printf 'ActMix=%s\r\n' "$(hrl_win_path "$mix")" >> "$run/HRLMixerDef.INI"
}
# hrl_ui_screen: the script's X screen (hrl_start_xvfb); the script ends
# failed without one.
hrl_ui_screen() { hrl_start_xvfb "$work/fb" || { echo "FAIL: no Xvfb display"; exit 1; }; }

# await LIMIT CHECK...: runs the check (a command) every 0.2 s until it
# holds, for at most LIMIT seconds; the state an input leads to is waited
# for, not slept for. False when it never held.
await() { hrl_await "$@"; }
# shot NAME: the screen's picture in $shots/NAME.png, when $shots is set.
shot() {
  [ -n "$shots" ] && mkdir -p "$shots" && python3 "$root/scripts/xwd2png.py" "$dump" "$shots/$1.png"
  return 0
}
# The screen's picture read by mixer/shell/win32/tests/screen.py.
screen() { python3 "$root/mixer/shell/win32/tests/screen.py" "$dump" "$@"; }
pixel() { screen pixel "$@"; }
colours() { screen colours "$@"; }
black() { screen black "$@"; }
pic() { screen hash "$@"; }
# A visible window whose title matches shows.
titled() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# The first visible window whose title matches, waited for up to 120 s (a
# loaded machine takes over a minute to start the program).
find_window() {
  local w=
  found() { w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1); [ -n "$w" ]; }
  await 120 found "$1" && echo "$w"
}
# The screen rectangle "x y w h" of a window (winfind rect's arguments),
# waited for up to 20 s.
rect_of() {
  local r=
  found() { r=$(winfind rect "$@") && [ -n "$r" ]; }
  await 20 found "$@" && echo "$r"
}
# The pointer off the screen's windows, before a picture is read.
mouse_off() { xdotool mousemove 1020 760; }
pointer_off() { mouse_off; }
