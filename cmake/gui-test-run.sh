#!/bin/sh
# Runs one GUI test program under a private Xvfb display and a private session bus
# (dbus-run-session, gone with the program), optionally with trayer as the tray host; the
# server is stopped when the program ends.
#   gui-test-run.sh [--tray] [--server-args "ARGS"] -- PROGRAM [ARGS...]
# The display: the first number from 100 with neither a lock file nor a socket, picked and
# started under one machine-wide lock, so runs starting together never take the same one. (The
# server's own -displayfd search writes no lock file and only finds the numbers whose abstract
# socket is free in its own network namespace: one started in another namespace took over the
# socket file of a display in use.)
set -eu
tray=0
server_args="-screen 0 1280x1024x24 -dpi 96 -nolisten tcp"
while [ $# -gt 0 ]; do
  case "$1" in
    --tray) tray=1; shift ;;
    --server-args) server_args="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
# Mesa's software rasteriser: the same pixels on every machine, no GPU needed. A test may ask
# for another Qt platform through JV_QPA_PLATFORM (offscreen under ThreadSanitizer: the xcb
# platform's event thread lives in uninstrumented Qt).
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe QT_QPA_PLATFORM="${JV_QPA_PLATFORM:-xcb}"
# Mesa unloads its driver when the program closes its display. On some processors the driver
# still holds memory then, which LeakSanitizer reports at exit as a leak in an unknown module,
# where no suppression can name it. The build's keeper (testfixtures/gldriver, its path in
# JV_GL_DRIVER_KEEPER) leaves the driver loaded to the end, so what it holds stays reachable;
# without it the driver itself is preloaded, which also loads Mesa and LLVM into every plain
# program the test starts.
pin_driver=
if [ -n "${JV_GL_DRIVER_KEEPER:-}" ] && [ -e "$JV_GL_DRIVER_KEEPER" ]; then
  pin_driver=$JV_GL_DRIVER_KEEPER
else
  for driver in /usr/lib/*/dri/swrast_dri.so; do
    [ -e "$driver" ] && pin_driver="$driver" && break
  done
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/jvxvfb.XXXXXX")
server=
stop_server_only() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
}
stop_server() {
  stop_server_only
  rm -rf "$home"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: > "$home/auth"
# -nolisten tcp and -noreset unless the caller's arguments already name them. Without -noreset
# the server resets when its last client leaves (the readiness probe below is one), and a
# program opening the display just then can fail.
case " $server_args " in *" -nolisten tcp "*) ;; *) server_args="$server_args -nolisten tcp" ;; esac
case " $server_args " in *" -noreset "*) ;; *) server_args="$server_args -noreset" ;; esac
exec 9>> /tmp/.jv-xvfb-start.lock
flock 9
display=100
attempts=0
while :; do
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  xauth -q -f "$home/auth" add ":$display" . "$cookie"
  # shellcheck disable=SC2086  # the server's arguments are words
  Xvfb ":$display" -auth "$home/auth" $server_args 9>&- 2>"$home/server.log" &
  server=$!
  tries=0
  until DISPLAY=":$display" XAUTHORITY="$home/auth" xdpyinfo >/dev/null 2>&1; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 600 ]; then break; fi
    tries=$((tries + 1))
    sleep 0.05
  done
  kill -0 "$server" 2>/dev/null && [ "$tries" -lt 600 ] && break
  # Taken by a server that is not ours, or no start at all: the next number, a few times.
  attempts=$((attempts + 1))
  stop_server_only
  if [ "$attempts" -ge 5 ]; then
    echo "gui-test-run: Xvfb did not start:" >&2
    cat "$home/server.log" >&2
    exit 1
  fi
  display=$((display + 1))
done
exec 9>&-
export DISPLAY=":$display" XAUTHORITY="$home/auth"

# Without a session bus Qt's first use of it (the accessibility bridge at exec, the tray) makes
# libdbus autolaunch one: a fork in the middle of a threaded program, whose child allocates
# before its exec. Under AddressSanitizer that child can wait forever on an allocator lock
# another thread held at the fork, and the program with it.
rc=0
if [ -n "$pin_driver" ]; then
  set -- env "LD_PRELOAD=${LD_PRELOAD:+$LD_PRELOAD:}$pin_driver" "$@"
fi
if [ "$tray" = 1 ]; then
  dbus-run-session -- sh -c '
    trayer --edge top --align right --widthtype request --expand true & tray=$!
    "$@"; rc=$?
    kill "$tray" 2>/dev/null; wait "$tray" 2>/dev/null
    exit $rc' gui-test "$@" || rc=$?
else
  dbus-run-session -- "$@" || rc=$?
fi
exit "$rc"
