#!/bin/sh
# Runs one GUI test program under a private Xvfb display (xvfb-run -a picks a free one and
# stops the server when the program ends) and a private session bus (dbus-run-session, gone
# with the program), optionally with trayer as the tray host.
#   gui-test-run.sh [--tray] [--server-args "ARGS"] -- PROGRAM [ARGS...]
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
# Without a session bus Qt's first use of it (the accessibility bridge at exec, the tray) makes
# libdbus autolaunch one: a fork in the middle of a threaded program, whose child allocates
# before its exec. Under AddressSanitizer that child can wait forever on an allocator lock
# another thread held at the fork, and the program with it.
if [ "$tray" = 1 ]; then
  exec xvfb-run -a -s "$server_args" dbus-run-session -- sh -c '
    trayer --edge top --align right --widthtype request --expand true & tray=$!
    "$@"; rc=$?
    kill "$tray" 2>/dev/null; wait "$tray" 2>/dev/null
    exit $rc' gui-test "$@"
fi
exec xvfb-run -a -s "$server_args" dbus-run-session -- "$@"
