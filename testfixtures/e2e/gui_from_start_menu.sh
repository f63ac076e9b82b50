#!/usr/bin/env bash
# The install phase's gui entry, both modes run by e2e_ipc_client. "start" (once the client had
# the service's site list): the GUI started from the Start-menu entry's Exec line as nobody (the
# session's user) under the run's Xvfb, a later client of the installed service; its log shows
# the backend's site list, asked for once; then the user's choices (the first-use hints, the
# notifications, the language, the Trace Atlas tutorial) made by clicks survive the GUI's end and
# a new start from the entry. "connected" (once the service is connected): the
# GUI's log shows the connected state and a screen grab its colour. Reads JV_STATE_ROOT, DISPLAY,
# XAUTHORITY and JV_E2E_SCREEN_PIXELS (e2e_screen_pixels: the screen's pixels where the polls look).
set -euo pipefail
[ $# = 3 ] || { echo "usage: gui_from_start_menu.sh start|connected ARTIFACTS_DIR PID_FILE" >&2; exit 2; }
mode=$1
artifacts=$2
pid_file=$3
here=$(cd "$(dirname "$0")" && pwd)

gui_log() { find "$JV_STATE_ROOT" -path '*/Log/Velmora/ostragui*.log' -exec cat {} + 2>/dev/null; }
sdk_log() { find "$JV_STATE_ROOT" -path '*/Log/JVVpnVelmora/jvvpn*.log' -exec cat {} + 2>/dev/null; }
# Whether a command's whole output holds a pattern (ERE). Read whole first: under pipefail
# "cmd | grep -q" fails now and then, as grep leaves at the first match and the writer's next
# write (a rotated log's second file, a filter's next block) ends it with SIGPIPE.
shows() { # pattern command...
  grep -Eq "$1" <<< "$("${@:2}")"
}
waitfor_gui() { # what grep_command... : up to 120 s while the GUI runs
  local what=$1 i
  shift
  for i in $(seq 1200); do
    "$@" && return 0
    kill -0 "$(cat "$pid_file")" 2>/dev/null || { echo "e2e: the GUI ended before $what"; return 1; }
    sleep 0.1
  done
  echo "e2e: the GUI's log never showed $what"
  return 1
}

if [ "$mode" = connected ]; then
  waitfor_gui "the connected state" shows "OstraGui::updateStatus: CONNECTED" gui_log
  # The main screen's label reads ON in the connected blue (#006CD9) in the middle of the
  # centred window: a third of its box or more is that colour where OFF has none of it.
  share() {
    "$JV_E2E_SCREEN_PIXELS" 140x60+890+540 2>/dev/null | awk -F '[(),]' '
      NF >= 5 { n++; if (($3 - 0) ^ 2 <= 64 && ($4 - 108) ^ 2 <= 64 && ($5 - 217) ^ 2 <= 64) near++ }
      END { printf "%.2f\n", near / (n > 1 ? n : 1) }'
  }
  for i in $(seq 300); do
    [ "$(share)" \> 0.20 ] && break
    sleep 0.1
  done
  import -window root "$artifacts/gui-connected.png"
  measured=$(share)
  [ "$measured" \> 0.20 ] || { echo "e2e: the main screen's label is not the connected blue (share $measured)"; exit 1; }
  echo "e2e: the GUI shows the connected state (log, and $measured of the label's box in the connected blue)"
  exit 0
fi
[ "$mode" = start ] || { echo "gui_from_start_menu.sh: unknown mode $mode" >&2; exit 2; }

entry=$(find "$JV_STATE_ROOT" -path '*/Start Menu/*' -name 'Velmora.desktop' | head -1)
[ -n "$entry" ] || { echo "e2e: no Start-menu entry for Velmora"; exit 1; }
mapfile -t command < <(python3 "$here/desktop_exec.py" "$entry")
folder=${command[-1]}
unset 'command[-1]'
echo "e2e: the Start-menu entry ${entry#$JV_STATE_ROOT/} runs ${command[*]} in $folder"

# The GUI's own folder for nobody: his HOME and runtime folder, never root's.
home=$(mktemp -d "$JV_STATE_ROOT/../gui-home.XXXXXX")
chown 65534:65534 "$home"
chmod 700 "$home"
start_gui() {
  (cd "${folder:-/}" && exec setpriv --reuid 65534 --regid 65534 --clear-groups \
    env HOME="$home" XDG_RUNTIME_DIR="$home" "${command[@]}") >> "$home.out" 2>&1 &
  gui_pid=$!
  echo "$gui_pid" > "$pid_file"
  echo "e2e: the GUI runs as pid $gui_pid"
}
start_gui
# This GUI's own lines (its process id leads each, in hex of at least four digits): the log also
# holds those of the GUIs the service started before, and the one at the logon may have asked
# for its sites too.
this_gui_log() { gui_log | grep -F "[$(printf '%04x' "$gui_pid")." || true; }

waitfor_gui "the backend's site list" shows "Updating sitelist, num of sites:[1-9]" sdk_log
waitfor_gui "the sites sorted for the window" shows "OstraGui::sortSites: .*top site:[^ ]" this_gui_log
# A plain user's GUI reads the machine's settings and has its own HKCU: no failure to create or
# write either at its start.
if gui_log | grep -E "Failed to create reg:|Cannot write (app path|installation root dir)"; then
  echo "e2e: the GUI as nobody could not open its settings"
  exit 1
fi
shows "Not elevated: the machine's settings are opened for reading only" this_gui_log ||
  { echo "e2e: the GUI as nobody did not open the machine's settings for reading"; exit 1; }
asked=$(this_gui_log | grep -c "IpcClient::getSiteList" || true)
[ "$asked" = 1 ] || { echo "e2e: the GUI asked for the site list $asked times"; exit 1; }
import -window root "$artifacts/gui-started.png"
echo "e2e: the GUI from the Start menu has the backend's sites: $(sdk_log | grep -Eo "num of sites:[0-9]+" | tail -1)"

# A plain user's own choices survive the GUI's restart: the first-use hints closed, the
# notifications unchecked and another language picked, by clicks; the GUI ended and started
# again from the entry; each choice found as it was left. The window (1000x560) is centred on
# the 1920x1080 screen; the places below are in its coordinates.
wx=460 wy=260
click_at() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
# The runs (first-last) of MIN or more pixels in the window's column X whose colour (r, g, b)
# meets the awk condition WHICH. In awk, as these polls look ten times a second.
colour_runs() { # X MIN WHICH
  "$JV_E2E_SCREEN_PIXELS" "1x560+$((wx + $1))+$wy" 2>/dev/null | awk -F '[(),:]' -v least="$2" '
    function end_run() { if (start != "" && last - start + 1 >= least) runs = runs (runs == "" ? "" : " ") start "-" last; start = "" }
    NF >= 6 && $1 == "0" { y = $2 + 0; r = $4 + 0; g = $5 + 0; b = $6 + 0
      if ('"$3"') { if (start == "" || y != last + 1) { end_run(); start = y }; last = y } }
    END { end_run(); print runs }'
}
# The white runs 90 or more pixels long in column X: the first-use hint's box at its right
# edge, clear of its text and close mark.
white_runs() { colour_runs "$1" 90 'r >= 245 && g >= 245 && b >= 245'; }
# The hint box's top once it stands still (two looks alike), moved away from SKIP; up to 30 s.
hint_top() {
  local skip=$1 last= now i
  for i in $(seq 300); do
    now=$(white_runs 929)
    if [ -n "$now" ] && [ "$now" = "$last" ] && [ "${now%%-*}" != "$skip" ]; then echo "${now%%-*}"; return 0; fi
    last=$now
    sleep 0.1
  done
  echo "e2e: no first-use hint came to rest (last seen: ${now:-none})" >&2
  return 1
}
# The settings page's notifications box: "checked" (mostly green), "unchecked" (mostly white)
# or "other" (not drawn whole yet).
notifications_box() {
  "$JV_E2E_SCREEN_PIXELS" "12x12+$((wx + 162))+$((wy + 197))" 2>/dev/null | awk -F '[(),]' '
    NF >= 5 { n++; r = $3 + 0; g = $4 + 0; b = $5 + 0
      if (g > r + 60 && g > b + 30) green++
      if (r >= 240 && g >= 240 && b >= 240) white++ }
    END { print (green > int(n / 3) ? "checked" : white > int(n * 2 / 3) ? "unchecked" : "other") }'
}
waitfor_box() { # state: up to 30 s
  local i
  for i in $(seq 300); do [ "$(notifications_box)" = "$1" ] && return 0; sleep 0.1; done
  echo "e2e: the notifications box never showed $1 (now $(notifications_box))"
  return 1
}
gui_log_count() { gui_log | grep -Ec "$1" || true; }
# The purple runs (30 or more pixels) in the window's column 170: the Trace Atlas
# introduction's first button stands at 343-389, the recording page's buttons lower.
purple_runs() { colour_runs 170 30 'r > 100 && g < 80 && b > 150'; }
# Trace Atlas from its row (clicked again while it has not come) until the page rests: "intro"
# wants the introduction's button, "page" the page (it asks for the log's status) with its own
# primary button and without the introduction's.
open_atlas() {
  local tries i now last= asked
  asked=$(gui_log_count "OstraGui::getProtectionLogStatus")
  for tries in 1 2 3 4 5 6; do
    click_at 40 354
    for i in $(seq 50); do
      now=$(purple_runs)
      if [ "$now" = "$last" ] && [ "$(gui_log_count "OstraGui::getProtectionLogStatus")" -gt "$asked" ]; then
        case "$1:$now" in
          intro:*343-3[89]*) return 0 ;;
          page:*343-3[89]*) echo "e2e: the Trace Atlas introduction shows again: $now"; return 1 ;;
          page:?*) return 0 ;;
        esac
      fi
      last=$now
      sleep 0.1
    done
  done
  echo "e2e: Trace Atlas did not show as wanted ($1; purple in column 170: ${now:-none})"
  return 1
}
# Settings from the side menu's row at Y, clicked again while the page has not come (the menu
# may still be filling).
open_settings() {
  local tries i state
  for tries in 1 2 3 4 5 6; do
    click_at 40 "$1"
    for i in $(seq 50); do
      state=$(notifications_box)
      [ "$state" != other ] && return 0
      sleep 0.1
    done
  done
  echo "e2e: the settings page did not open"
  return 1
}

first=$(hint_top none)
echo "e2e: the first-use hint over the switch at y $first"
click_at 913 $((first + 19))
second=$(hint_top "$first")
echo "e2e: the first-use hint over the location button at y $second"
click_at 913 $((second + 19))
waitfor_gui "both hints passed" shows "OstraGui::tutorialAboutLocationsShown" gui_log
[ -z "$(white_runs 929)" ] || { echo "e2e: a first-use hint is still shown"; exit 1; }
# Settings (the side menu's fifth row without Trace Atlas), notifications off, then Deutsch (the
# third row of the opened language list).
open_settings 354
waitfor_box checked
click_at 168 203
waitfor_box unchecked
# The backend switches the protection log on: the language change below makes the service fetch
# the configuration again, which brings the side menu its Trace Atlas row.
backend_dir=$JV_STATE_ROOT/../backend
jq -c '{config: (.config = {"prot-log": true, "prot-log-duration": 86400})}' "$backend_dir/site-config.json" |
  curl -sf -X POST "http://127.0.0.1:$(jq -r .control "$backend_dir/ports.json")/state" -d @- >/dev/null
lists_before=$(sdk_log | grep -c "Updating sitelist" || true)
click_at 830 158
# The opened list's white frame runs down the box's left edge.
for i in $(seq 300); do [ -n "$(white_runs 720)" ] && break; sleep 0.1; done
[ -n "$(white_runs 720)" ] || { echo "e2e: the language list did not open"; exit 1; }
click_at 780 271
waitfor_gui "the language chosen" shows "OstraGui::newLanguageSelected: New language: de" gui_log
waitfor_gui "the language list closed" eval '[ -z "$(white_runs 720)" ]'
import -window root "$artifacts/gui-choices-made.png"
shows "OstraGui::notificationsEnabledClicked: enabled:no" gui_log ||
  { echo "e2e: the notifications click did not reach the GUI"; exit 1; }
# The stored configuration with the protection log, for the next start's Trace Atlas row.
waitfor_gui "the configuration fetched again" eval '[ "$(sdk_log | grep -c "Updating sitelist")" -gt "$lists_before" ]'

# The GUI ends as a session's end ends it, and starts again from the same entry.
restart_gui() {
  local sorted_before i
  sorted_before=$(gui_log_count "OstraGui::sortSites: .*top site:[^ ]")
  kill -TERM "$gui_pid"
  for i in $(seq 300); do kill -0 "$gui_pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$gui_pid" 2>/dev/null || { echo "e2e: the GUI did not end on TERM"; return 1; }
  start_gui
  waitfor_gui "the sites sorted again" eval '[ "$(gui_log_count "OstraGui::sortSites: .*top site:[^ ]")" -gt "$sorted_before" ]'
}
german_before=$(gui_log_count "QLocale str:de([^A-Za-z_]|$)")
english_before=$(gui_log_count "QLocale str:en([^A-Za-z_]|$)")
restart_gui
# Its translation chosen at the start: German, not English.
[ "$(gui_log_count "QLocale str:de([^A-Za-z_]|$)")" -gt "$german_before" ] && [ "$(gui_log_count "QLocale str:en([^A-Za-z_]|$)")" = "$english_before" ] ||
  { echo "e2e: the restarted GUI did not start in the chosen language"; gui_log | grep "QLocale str:"; exit 1; }
# Settings is the sixth row now, under Trace Atlas.
open_settings 390
waitfor_box unchecked
import -window root "$artifacts/gui-restarted-settings.png"
click_at 40 55
# The home page drawn whole (the switch's white disc), and no hint over it.
waitfor_gui "the home page" eval '[ "$(white_runs 500)" != "" ]'
[ -z "$(white_runs 929)" ] || { echo "e2e: a passed first-use hint is shown again after the restart"; exit 1; }
import -window root "$artifacts/gui-restarted.png"
# Trace Atlas: its introduction shows until the page has been opened once, then never again.
open_atlas intro
waitfor_gui "the tutorial marked seen" shows "IpcClient::setProtectionLogTutorialShown" gui_log
import -window root "$artifacts/gui-atlas-introduction.png"
restart_gui
open_atlas page
import -window root "$artifacts/gui-restarted-atlas.png"
# Home again, as the connected check below looks at the main screen.
click_at 40 55
waitfor_gui "the home page" eval '[ "$(white_runs 500)" != "" ]'
if gui_log | grep -E "Access is denied|Failed to create reg:|Cannot write (app path|installation root dir)"; then
  echo "e2e: the restarted GUI as nobody could not open its settings"
  exit 1
fi
echo "e2e: the user's choices (hints passed, notifications off, Deutsch, the Trace Atlas tutorial seen) survived the GUI's restarts"
