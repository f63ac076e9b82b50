#!/bin/sh
# Runs one GUI test program under a private Xvfb display and a private session bus
# (dbus-run-session, gone with the program), optionally with trayer as the tray host; the
# server is stopped when the program ends.
#   gui-test-run.sh [--tray] [--server-args "ARGS"] -- PROGRAM [ARGS...]
# The server picks its display itself (-displayfd): xvfb-run -a looks for a free number and
# starts the server after, so two runs starting together could take the same number, and the
# loser's program then met the winner's server with the wrong cookie.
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

home=$(mktemp -d "${TMPDIR:-/tmp}/jvxvfb.XXXXXX")
server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
  rm -rf "$home"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# One cookie: the server takes every entry of its file, the clients look theirs up by display.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: > "$home/server"
: > "$home/client"
xauth -q -f "$home/server" add :0 . "$cookie"
# -nolisten tcp unless the caller's arguments already name it.
case " $server_args " in *" -nolisten tcp "*) ;; *) server_args="$server_args -nolisten tcp" ;; esac
# shellcheck disable=SC2086  # the server's arguments are words
Xvfb -displayfd 3 -auth "$home/server" $server_args 3>"$home/display" 2>"$home/server.log" &
server=$!
# The number is written once the server accepts connections.
tries=0
until grep -q '^[0-9][0-9]*$' "$home/display" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 600 ]; then
    echo "gui-test-run: Xvfb did not start:" >&2
    cat "$home/server.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.05
done
display=":$(cat "$home/display")"
xauth -q -f "$home/client" add "$display" . "$cookie"
export DISPLAY="$display" XAUTHORITY="$home/client"

# Without a session bus Qt's first use of it (the accessibility bridge at exec, the tray) makes
# libdbus autolaunch one: a fork in the middle of a threaded program, whose child allocates
# before its exec. Under AddressSanitizer that child can wait forever on an allocator lock
# another thread held at the fork, and the program with it.
rc=0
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
