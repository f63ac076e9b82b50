#!/usr/bin/env bash
# The install phase's gui entry, both modes run by e2e_ipc_client. "start" (once the client had
# the service's site list): the GUI started from the Start-menu entry's Exec line as nobody (the
# session's user) under the run's Xvfb, a later client of the installed service; its log shows
# the backend's site list, asked for once. "connected" (once the service is connected): the
# GUI's log shows the connected state and a screen grab its colour. Reads JV_STATE_ROOT, DISPLAY
# and XAUTHORITY.
set -euo pipefail
[ $# = 3 ] || { echo "usage: gui_from_start_menu.sh start|connected ARTIFACTS_DIR PID_FILE" >&2; exit 2; }
mode=$1
artifacts=$2
pid_file=$3
here=$(cd "$(dirname "$0")" && pwd)

gui_log() { find "$JV_STATE_ROOT" -path '*/Log/Velmora/ostragui*.log' -exec cat {} + 2>/dev/null; }
sdk_log() { find "$JV_STATE_ROOT" -path '*/Log/JVVpnVelmora/jvvpn*.log' -exec cat {} + 2>/dev/null; }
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
  waitfor_gui "the connected state" eval 'gui_log | grep -q "OstraGui::updateStatus: CONNECTED"'
  # The main screen's label reads ON in the connected blue (#006CD9) in the middle of the
  # centred window: a third of its box or more is that colour where OFF has none of it.
  share() {
    import -window root -crop 140x60+890+540 -depth 8 txt:- 2>/dev/null | python3 -c '
import re, sys
pixels = [tuple(map(int, m.groups())) for m in re.finditer(r"\((\d+),(\d+),(\d+)", sys.stdin.read())]
near = sum(1 for p in pixels if all(abs(a - b) <= 8 for a, b in zip(p, (0, 108, 217))))
print(f"{near / max(len(pixels), 1):.2f}")'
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
(cd "${folder:-/}" && exec setpriv --reuid 65534 --regid 65534 --clear-groups \
  env HOME="$home" XDG_RUNTIME_DIR="$home" "${command[@]}") > "$home.out" 2>&1 &
gui_pid=$!
echo "$gui_pid" > "$pid_file"
echo "e2e: the GUI runs as pid $gui_pid"

waitfor_gui "the backend's site list" eval 'sdk_log | grep -Eq "Updating sitelist, num of sites:[1-9]"'
waitfor_gui "the sites sorted for the window" eval 'gui_log | grep -Eq "OstraGui::sortSites: .*top site:[^ ]"'
# A plain user's GUI reads the machine's settings and has its own HKCU: no failure to create or
# write either at its start.
if gui_log | grep -E "Failed to create reg:|Cannot write (app path|installation root dir)"; then
  echo "e2e: the GUI as nobody could not open its settings"
  exit 1
fi
gui_log | grep -q "Not elevated: the machine's settings are opened for reading only" ||
  { echo "e2e: the GUI as nobody did not open the machine's settings for reading"; exit 1; }
asked=$(gui_log | grep -c "IpcClient::getSiteList" || true)
[ "$asked" = 1 ] || { echo "e2e: the GUI asked for the site list $asked times"; exit 1; }
import -window root "$artifacts/gui-started.png"
echo "e2e: the GUI from the Start menu has the backend's sites: $(sdk_log | grep -Eo "num of sites:[0-9]+" | tail -1)"
