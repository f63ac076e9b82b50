#!/usr/bin/env bash
# Velmora's idle processor time and memory on each screen: the real program on the SDK's fake
# service, walked through its screens with xdotool as a user clicks; on each screen, after a
# settle, the process's utime + stime over a window (/proc/PID/stat) as a percentage of one
# core, and its resident and proportional memory (/proc/PID/smaps_rollup). Beside it,
# qmlscene showing a still Rectangle of the main window's size (Qt Quick idle, the peer).
# Targets: near 0 % on every screen; at most 150 MB resident with the main window up; the
# memory of a closed Trace Atlas window given back.
#   xvfb-run -a -s '-screen 0 1920x1080x24' bench/gui-idle/gui_idle_bench.sh <build> [seconds]
set -u
here=$(cd "$(dirname "$0")" && pwd)
window_s=${2:-10}
settle_s=${JV_IDLE_SETTLE:-4}
. "$here/gui_bench_env.sh" "${1:?usage: gui_idle_bench.sh <build folder> [seconds]}"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Percent of one core over the window.
idle_cpu() {
  local pid=$1 a b
  a=$(cpu_ticks "$pid")
  sleep "$window_s"
  b=$(cpu_ticks "$pid")
  awk -v d=$((b - a)) -v t="$ticks" -v s="$window_s" 'BEGIN { printf "%.2f", 100 * d / t / s }'
}
declare -A rss_of
report() { # <name> <pid>
  sleep "$settle_s"
  local cpu
  cpu=$(idle_cpu "$2")
  rss_of[$1]=$(rollup "$2" Rss)
  printf '%-28s cpu %7s %%   rss %6s MB   pss %6s MB\n' "$1" "$cpu" "${rss_of[$1]}" "$(rollup "$2" Pss)"
}
click() { # <x> <y> relative to the main window
  xdotool mousemove --sync $((gx + $1)) $((gy + $2)) click 1
  xdotool mousemove --sync 0 0
}

printf 'peer (qmlscene, still Rectangle 1000x560):\n'
"$qmlscene" "$root/still.qml" >/dev/null 2>&1 &
peer=$!
pids+=($peer)
wait_window "$peer" >/dev/null || { echo "qmlscene shows no window" >&2; exit 1; }
report "qmlscene still" "$peer"
kill "$peer"

"$velmora" >"$root/velmora.log" 2>&1 &
gui=$!
pids+=($gui)
main=$(wait_window "$gui") || { echo "Velmora shows no window" >&2; cat "$root/velmora.log" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$main")"
gx=$X gy=$Y
printf 'Velmora (%s), main window %sx%s, %s s windows after %s s settles:\n' "$velmora" "$WIDTH" "$HEIGHT" "$window_s" "$settle_s"
report "home" "$gui"
# Side-menu rows: three with icons (100 high), then text rows (36 high).
click 40 150; report "browsing protection" "$gui"
click 40 250; report "tracking protection" "$gui"
click 40 354; report "trace atlas page" "$gui"
# The first visit shows the page's two-step introduction: skipped.
click 346 380
sleep 1
[ -n "${JV_IDLE_SHOTS:-}" ] && import -window root "$JV_IDLE_SHOTS/trace-atlas-page.png"
click "${JV_IDLE_SHOW_X:-300}" "${JV_IDLE_SHOW_Y:-276}"
atlas=
for _ in $(seq 100); do
  atlas=$(xdotool search --onlyvisible --pid "$gui" 2>/dev/null | grep -vx "$main" | head -1)
  [ -n "$atlas" ] && break
  sleep 0.1
done
if [ -n "$atlas" ]; then
  report "trace atlas window" "$gui"
  [ -n "${JV_IDLE_SHOTS:-}" ] && import -window root "$JV_IDLE_SHOTS/trace-atlas-window.png"
  # As the window manager's close box does (`xdotool windowclose` would destroy the X window
  # under the program, which then keeps the window and its timers).
  /usr/bin/python3 "$here/close_window.py" "$atlas" || echo "trace atlas window: close request failed" >&2
  report "trace atlas window closed" "$gui"
else
  echo "trace atlas window did not open" >&2
fi
xdotool windowactivate --sync "$main" 2>/dev/null
click 40 405; report "settings" "$gui"
click 40 443; report "help" "$gui"
click 40 50; report "home again" "$gui"
click 500 508; report "locations (no site: spins)" "$gui"
# A site list whose current site the globe turns to: then it stands still with its pin.
printf '%s\n' '2 {"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"fi1","suggested_site":"fi1","groups":[{"group":"eu","display-name":"Europe"}],"sites":[{"id":"fi1","rev-id":"1","group":"eu","display-name-long":"Helsinki","flag-id":"fi","latitude":60.2,"longitude":24.9}]}}' >&8
report "locations (site chosen)" "$gui"
[ -n "${JV_IDLE_SHOTS:-}" ] && import -window root "$JV_IDLE_SHOTS/last.png"
# The memory figures side by side: idle at home against the peer, and what the Trace Atlas
# window added while open and kept after it was closed.
awk -v peer="${rss_of[qmlscene still]}" -v home="${rss_of[home]}" -v page="${rss_of[trace atlas page]}" \
    -v open="${rss_of[trace atlas window]:-0}" -v closed="${rss_of[trace atlas window closed]:-0}" 'BEGIN {
  printf "resident: home %.1f MB against qmlscene %.1f MB (+%.1f; target 150 MB)\n", home, peer, home - peer
  if (open > 0)
    printf "Trace Atlas window: %+.1f MB open, %+.1f MB kept after closing (%.1f MB given back)\n",
      open - page, closed - page, open - closed
}'
exit 0
