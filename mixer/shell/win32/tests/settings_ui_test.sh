#!/usr/bin/env bash
# The unit configurator and the tempo map's menu items of the real HRL
# Mixer.exe under Wine on an Xvfb screen, driven by real input events
# (xdotool) in the run folder of scripts/run (the demo open at start):
#  - Settings > Unit Configurator... lists the simulated machine's unit and
#    card, the ini file's ones chosen; the card unchosen by a click and OK
#    writes the keys as the unit table reads them (QV32DevicePath kept,
#    CorbDevicePath empty) and shows message 347; Cancel writes nothing
#    and shows no box;
#  - File > Import Tempo Map... with a standard MIDI file of 100 BPM in 3/4
#    shows that tempo and meter on the transport bar; File > Remove Tempo
#    Map, enabled while the map is loaded, puts the arrangement's 120.00
#    back, and is greyed afterwards; a map of 90 BPM as a file stores it
#    (666667 microseconds per quarter) shows 090.00;
#  - the consolidation tool on one Part of a crossfade asks message 338,
#    and on a muted Part beside another message 244, each with its text;
#  - a start with no unit named shows the unit configurator before the main
#    frame; the machine's unit clicked and OK names it in the ini file and
#    opens it in the same start (the simulated unit hears its settings).
# HRL_UI_SHOTS=<folder> keeps a picture of the screen at each step.
#   settings_ui_test.sh BUILD_DIR win32|win64
set -u
here=$(cd "$(dirname "$0")" && pwd)
# A prefix of its own: other program tests run beside it. A failed check
# leaves the screen and its windows of that moment in the build tree.
source "$here/../../../../scripts/uiprologue.sh" "$1" "${2:-}" shell_win_settings_ui_test settingsuiprefix

hrl_ui_demo_folder "$build" "$run" '1 0 0 1000 700 1'
hrl_ui_open_at_start "" -
timeout 120 wineserver -w

hrl_tempo_midi "$work/tempo.mid"

hrl_ui_screen

step=0
shot() {
  step=$((step + 1))
  [ -n "$shots" ] && mkdir -p "$shots" &&
    python3 "$root/scripts/xwd2png.py" "$dump" "$shots/$(printf '%02d' "$step")-$1.png"
  return 0
}
# Where a text drawn in the menu font, black on the menu colour, shows in
# the rectangle x y w h: "x y" of its ink, nothing when it does not (an item
# greyed is drawn in grey).
menu_text_at() {
  local ink=$work/ink.$RANDOM
  winfind render menu 4 "$1" > "$ink" || { rm -f "$ink"; return 1; }
  python3 "$here/screen.py" "$dump" find "$2" "$3" "$4" "$5" "$ink"
  local status=$?
  rm -f "$ink"
  return "$status"
}
menu_closed() { ! hrl_menus_open 1; }
# Opens the menu whose title on the frame's menu bar shows TEXT (its part
# after the mnemonic) with the mouse, at the title's place on the bar (X,
# frame coordinates) when the bar's text is not found; prints the
# drop-down's rectangle.
open_menu() {
  local fx fy fw fh at rect
  read -r fx fy fw fh <<<"$(winfind rect QV_WC200)"
  for _ in 1 2 3; do
    if at=$(menu_text_at "$1" "$fx" "$fy" 400 60); then
      read -r tx ty <<<"$at"
      xdotool mousemove $((tx + 2)) $((ty + 4)) click 1
    else
      xdotool mousemove --window "$frame" "$2" 32 click 1
    fi
    mouse_off
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      rect=$(winfind rect '#32768') && [ -n "$rect" ] && { echo "$rect"; return 0; }
      sleep 0.3
    done
    xdotool key Escape Escape
  done
  return 1
}
# Clicks the item of the open drop-down (rectangle in $menu) that shows TEXT.
choose() {
  local mx my mw mh at
  read -r mx my mw mh <<<"$menu"
  at=$(menu_text_at "$1" "$mx" "$my" "$mw" "$mh") || return 1
  read -r tx ty <<<"$at"
  xdotool mousemove $((tx + 2)) $((ty + 4)) click 1
  mouse_off
  await 10 menu_closed
}
pace() { hrl_ui_idle; }
box_text() { winfind text '#32770' '#65535'; }
no_box() { [ -z "$(box_text)" ]; }
ini_key() { tr -d '\r' < "$run/HRLMixerDef.INI" | grep "^$1=" | head -1; }
untitled() { ! titled "$1"; }

hrl_ui_start 900
find_window '^Arrange - Demo' >/dev/null || { fail "no arrange window with the demo"; exit 1; }
one_frame() { [ "$(xdotool search --onlyvisible --name '^HRL Mixer' 2>/dev/null | wc -l)" -eq 1 ]; }
await 60 one_frame || fail "no main frame, or the splash stays"
frame=$(find_window '^HRL Mixer') || { fail "no main frame"; exit 1; }
hrl_winfind_serve
mouse_off
pace
shot start
[ "$(ini_key QV32DevicePath)" = "QV32DevicePath=Qvdev0" ] && [ "$(ini_key CorbDevicePath)" = "CorbDevicePath=Qvcbl0" ] ||
  fail "the run folder does not name the unit and card: $(ini_key QV32DevicePath) $(ini_key CorbDevicePath)"

# ---- The unit configurator ----
# Opens Settings > Unit Configurator... by mouse; true when its dialog shows.
open_configurator() {
  menu=$(open_menu ettings 100) || { fail "the Settings menu did not open"; return 1; }
  shot settings-menu
  choose "Unit Configurator..." || { fail "no Unit Configurator... item in the Settings menu"; return 1; }
  find_window '^Unit Configurator$' >/dev/null || { fail "Unit Configurator... opened no dialog"; return 1; }
  pace '#32770'
}
list_item_click() {
  local lx ly lw lh
  read -r lx ly lw lh <<<"$(winfind rect '#32770' "#$1")"
  [ -n "${lh:-}" ] || return 1
  xdotool mousemove $((lx + 20)) $((ly + 2 + 13 * $2 + 6)) click 1
  mouse_off
}
press_button() {
  local bx by bw bh
  read -r bx by bw bh <<<"$(winfind rect '#32770' "$1")"
  [ -n "${bh:-}" ] || return 1
  xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
  mouse_off
}

# Cancel first: nothing is written, no box.
if open_configurator; then
  shot configurator
  list_item_click 101 0
  press_button Cancel
  await 10 untitled '^Unit Configurator$' || fail "Cancel left the unit configurator open"
  pace
  no_box || fail "Cancel showed a box: $(box_text)"
  [ "$(ini_key CorbDevicePath)" = "CorbDevicePath=Qvcbl0" ] && [ "$(ini_key QV32DevicePath)" = "QV32DevicePath=Qvdev0" ] ||
    fail "Cancel changed the keys: $(ini_key QV32DevicePath) $(ini_key CorbDevicePath)"
fi
# The card unchosen (the first item of the card list, chosen as the ini
# names it), OK: the keys as OpenUnits reads them, and message 347.
if open_configurator; then
  list_item_click 102 0
  shot card-unchosen
  press_button OK
  await 20 titled '^HRL Mixer$' || true
  changed() { [[ "$(box_text)" == "Unit configuration has changed."* ]]; }
  await 20 changed || fail "OK after a change showed '$(box_text)', not message 347"
  shot message-347
  [ "$(ini_key CorbDevicePath)" = "CorbDevicePath=" ] || fail "the card is still configured: $(ini_key CorbDevicePath)"
  [ "$(ini_key QV32DevicePath)" = "QV32DevicePath=Qvdev0" ] || fail "the unit's key changed: $(ini_key QV32DevicePath)"
  xdotool key Return
  await 10 no_box || fail "Return left message 347 open"
fi

# ---- The tempo map ----
tempo_is() { [ "$(winfind text TapeTransWnd_WC '#5')" = "$1" ]; }
await 10 tempo_is 120.00 || fail "the transport bar's tempo is $(winfind text TapeTransWnd_WC '#5') at start, not the demo's 120.00"
# The Remove item's row: below the Import item's; its text in black when
# it is enabled, in grey when not.
remove_enabled() {
  local mx my mw mh at
  read -r mx my mw mh <<<"$menu"
  at=$(menu_text_at Import "$mx" "$my" "$mw" "$mh") || { fail "no Import Tempo Map... item in the File menu"; return 2; }
  read -r ix iy <<<"$at"
  menu_text_at "Tempo Map" "$mx" $((iy + 8)) "$mw" 30 >/dev/null
}
if menu=$(open_menu ile 18); then
  remove_enabled && fail "File > Remove Tempo Map is enabled without a tempo map"
  shot file-menu-no-map
  if choose "Import"; then
    await 30 titled '^Open$' || fail "File > Import Tempo Map... opened no file dialog"
    pace '#32770'
    xdotool type --delay 20 "$(hrl_win_path "$work/tempo.mid")"
    xdotool key Return
    loaded() { [ -n "$(box_text)" ] || tempo_is 100.00; }
    await 30 loaded
    [ -z "$(box_text)" ] || { fail "the tempo map import said: $(box_text)"; xdotool key Return; }
    shot tempo-map-loaded
    tempo_is 100.00 || fail "the transport bar's tempo is $(winfind text TapeTransWnd_WC '#5') with the map"
    [ "$(winfind text TapeTransWnd_WC '#4')" = "03/04" ] || fail "the transport bar's meter is $(winfind text TapeTransWnd_WC '#4')"
  else
    fail "no Import Tempo Map... item in the File menu"
  fi
fi
if menu=$(open_menu ile 18); then
  remove_enabled || fail "File > Remove Tempo Map is greyed while a tempo map is loaded"
  shot file-menu-map
  read -r mx my mw mh <<<"$menu"
  if at=$(menu_text_at Import "$mx" "$my" "$mw" "$mh"); then
    read -r ix iy <<<"$at"
    xdotool mousemove $((ix + 40)) $((iy + 8 + 12)) click 1
    mouse_off
    await 10 menu_closed || fail "a click on Remove Tempo Map left the menu open"
  fi
  await 30 tempo_is 120.00 || fail "the transport bar's tempo is $(winfind text TapeTransWnd_WC '#5') after the removal"
  shot tempo-map-removed
fi
if menu=$(open_menu ile 18); then
  remove_enabled && fail "File > Remove Tempo Map is enabled after the map was removed"
  shot file-menu-removed
  xdotool key Escape Escape
  await 10 menu_closed
fi
# A map of 90 BPM as a file stores it, 666667 microseconds per quarter
# (89.99995 BPM): the transport bar shows the tempo meant, 090.00.
python3 - "$work/tempo90.mid" <<'PY'
import struct, sys
track = bytes([0, 0xFF, 0x51, 3]) + (666667).to_bytes(3, 'big') + bytes([0, 0xFF, 0x2F, 0])
open(sys.argv[1], 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk'
                              + struct.pack('>I', len(track)) + track)
PY
if menu=$(open_menu ile 18) && choose "Import"; then
  await 30 titled '^Open$' || fail "File > Import Tempo Map... opened no file dialog"
  pace '#32770'
  xdotool type --delay 20 "$(hrl_win_path "$work/tempo90.mid")"
  xdotool key Return
  loaded90() { [ -n "$(box_text)" ] || ! tempo_is 120.00; }
  await 30 loaded90
  [ -z "$(box_text)" ] || { fail "the 90 BPM import said: $(box_text)"; xdotool key Return; }
  shot tempo-map-90
  tempo_is 090.00 || fail "the transport bar shows $(winfind text TapeTransWnd_WC '#5') for a 90 BPM map"
else
  fail "File > Import Tempo Map... could not be chosen for the 90 BPM map"
fi

# ---- Consolidation's questions ----
# The demo at the opening zoom (1024 samples a pixel from its start): x of
# a position, y of a track's row in the arrange window's Part area.
rate=44100
read -r px py pw ph <<<"$(winfind rect ArrWnd_WC class:ArrChildWnd_WC)"
part_x() { echo $((px + ($1 + rate) / 1024)); }
row_y() { echo $((py + 33 + $1 * 15 + 6)); }
arrange_keys() {
  local ax ay aw ah
  read -r ax ay aw ah <<<"$(winfind rect ArrWnd_WC)"
  xdotool mousemove $((ax + 200)) $((ay + 10)) click 1
  mouse_off
  pace
}
part_click() {
  xdotool mousemove "$(part_x $(($1 * rate)))" "$(row_y "$2")" ${3:+keydown $3} click 1 ${3:+keyup $3}
  mouse_off
  pace
}
box_is() { [[ "$(box_text)" == "$1"* ]]; }
# The consolidation tool (Ctrl+Shift+G) clicked at second S of track T asks
# message ID, which begins with TEXT; KEY answers it.
consolidation_asks() {
  local at=$1 track=$2 id=$3 text=$4 key=$5
  xdotool key ctrl+shift+g
  pace
  part_click "$at" "$track"
  await 20 box_is "$text" || fail "the consolidation tool showed '$(box_text)', not message $id"
  shot "message-$id"
  xdotool key "$key"
  await 10 no_box || fail "$key left message $id open"
}
# Drums A (track 1, to 8.25 s) alone selected, the consolidation tool
# (Ctrl+Shift+G) clicked on it: its crossfade partner Drums B is not
# selected, so the tool asks message 338 first; No leaves it.
if [ -n "${ph:-}" ]; then
  arrange_keys
  part_click 2 0 ctrl
  shot drums-a-selected
  consolidation_asks 2 0 338 "Partially selected crossfades will be removed." n
  # Bass (track 2) muted by the mute tool (Ctrl+U), Chords (track 3)
  # selected beside it, the consolidation tool clicked on Chords: message
  # 244 asks about the muted Part; Cancel (Escape) leaves it.
  part_click 2 0 ctrl
  xdotool key ctrl+u
  pace
  part_click 6 1
  part_click 6 1 ctrl
  part_click 6 2 ctrl
  shot bass-muted-chords-selected
  consolidation_asks 6 2 244 "Muted Parts will not be consolidated." Escape
else
  fail "no arrange Part area"
fi

hrl_winfind_end
winfind close QV_WC200

# ---- A start with no unit ----
# The close asks whether to save what changed above: No to each question.
closed() {
  [ -n "$(box_text)" ] && { press_button '&No' || xdotool key n; return 1; }
  untitled '^HRL Mixer'
}
await 120 closed || fail "the program did not close"
# The ini file the program saved as it closed, without its unit and card.
timeout 120 wineserver -w
sed -i '/^QV32DevicePath=/d; /^CorbDevicePath=/d' "$run/HRLMixerDef.INI"
unit_settings="$run/QvSim unit 1 settings.txt"
rm -f "$unit_settings"
(cd "$run" && QVDRV_SIMULATION=1 timeout 900 "$HRL_WINE" "HRL Mixer.exe" >"$work/program2.log" 2>&1 &)
if find_window '^Unit Configurator$' >/dev/null; then
  pace '#32770'
  shot no-unit-configurator
  # (the splash, titled as the program, is up meanwhile; the frame is not)
  frame_up() { [ -n "$(winfind rect QV_WC200)" ]; }
  frame_up && fail "the main frame showed before the unit configurator"
  [ -z "$(ini_key QV32DevicePath)" ] || fail "the ini file still names a unit: $(ini_key QV32DevicePath)"
  # The first item of the unit list: the machine's recorder unit.
  list_item_click 101 0
  shot no-unit-chosen
  press_button OK
  await 120 frame_up || fail "no main frame after the unit configurator"
  await 60 one_frame || fail "the splash stays after the unit configurator"
  shot no-unit-started
  titled '^Unit Configurator$' && fail "the unit configurator showed again"
  [ "$(ini_key QV32DevicePath)" = "QV32DevicePath=Qvdev0" ] || fail "OK named '$(ini_key QV32DevicePath)', not the unit"
  heard() { grep -q '^sync ' "$unit_settings" 2>/dev/null; }
  await 60 heard || fail "the unit chosen at the start was not opened (no settings in $unit_settings)"
  winfind close QV_WC200
else
  fail "a start with no unit showed no unit configurator"
fi
[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
