# Sourced by the GUI benches of this folder: the programs of a build, a private state root
# with the product's registry values, the SDK's fake service on a control FIFO, and the
# helpers that find a program's window and read its memory.
#   . gui_bench_env.sh <build folder>
build=$(cd "${1:?usage: <bench> <build folder> ...}" && pwd)
velmora=$build/ostragui/app/velmora/Velmora
[ -x "$velmora" ] || velmora=$(find "$build" -name Velmora -type f -perm -u+x | head -1)
fake=$(find "$build" -name jvvpn_fake_service -type f -perm -u+x | head -1)
jvreg=$(find "$build" -name jvreg -type f -perm -u+x | head -1)
qmlscene=$(qmake -query QT_INSTALL_BINS 2>/dev/null)/qmlscene
[ -x "$qmlscene" ] || qmlscene=/usr/lib/qt5/bin/qmlscene
for p in "$velmora" "$fake" "$jvreg"; do [ -x "$p" ] || { echo "missing $p" >&2; exit 1; }; done

root=$(mktemp -d /tmp/velmora-bench.XXXXXX)
export JV_STATE_ROOT=$root XDG_CONFIG_HOME=$root/config
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

key='HKLM\Software\Corvalt\Velmora'
"$jvreg" --view 32 set "$key" AppPath sz /opt/velmora >/dev/null || exit 1
# The site list's configuration turns the Trace Atlas on (its side-menu row and page).
sitelist='{"config":{"prot-log":1,"prot-log-duration":3600}}'
"$jvreg" --view 32 set "$key" SiteList binary "$(printf %s "$sitelist" | xxd -p | tr -d '\n')" >/dev/null || exit 1

# The fake service runs while its standard input stays open; its control FIFO pushes
# notifications.
mkfifo "$root/service-in" "$root/control"
"$fake" --log "$root/requests.jsonl" --control "$root/control" <"$root/service-in" >/dev/null 2>&1 &
pids+=($!)
exec 9>"$root/service-in"
exec 8<>"$root/control"
sleep 1

# A still Rectangle of the main window's size, the peer qmlscene shows.
printf 'import QtQuick 2.9\nRectangle { width: 1000; height: 560; color: "#003399" }\n' >"$root/still.qml"

# <pid> <field of smaps_rollup>: MB
rollup() { awk -v k="$2:" '$1 == k { printf "%.1f", $2 / 1024 }' "/proc/$1/smaps_rollup"; }
window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1; }
wait_window() { # <pid> -> the window id
  local w
  for _ in $(seq 300); do
    w=$(window_of "$1")
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
