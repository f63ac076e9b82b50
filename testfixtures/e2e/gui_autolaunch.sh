# The GUI at the installed service's start (sourced by install_cycle.sh): the run's
# customization names `AutoLaunchAppName`, as a branded build's does, so the service's first
# start after the install starts the GUI from the application folder in session 1, as that
# session's user, once. The run's session table gives the session no display: the GUI says so
# in its own log (a file of that user's) and ends with 1 by itself, no signal, nothing left
# running from the folder. Uses install_cycle.sh's folder, folder_pattern and step, and
# run_e2e.sh's service_log. In the GUI run (under Xvfb) the logon is a desktop's whose display
# comes up a while after the session is announced: the start waits for it, then the GUI runs
# as the user on that display.

# The logs' lines end in CR LF.
gui_program_log() { find "$JV_STATE_ROOT" -path '*/Log/Velmora/ostragui*.log' -exec cat {} + 2>/dev/null | tr -d '\r'; }
service_lines() { service_log | tr -d '\r'; }
gui_program_processes() { pgrep -f "^${folder_pattern}Velmora( |\$)" || true; }

check_gui_autolaunched() { # user
  local user=$1 log launched started i
  step "the GUI at the service's start: once in session 1 as $user, its end without a display"
  for i in $(seq 600); do
    grep -q "Process started for user:$user" < <(service_lines) && gui_program_log | grep -q "App returned: " && break
    sleep 0.1
  done
  log=$(service_lines)
  launched=$(grep -cF "Launching '$folder/Velmora' with cmd line '\"$folder/Velmora\"'" <<< "$log" || true)
  started=$(grep -c "Process started for user:$user\$" <<< "$log" || true)
  [ "$launched" = 1 ] && [ "$started" = 1 ] ||
    { echo "e2e: the service launched the GUI $launched times, started it for $user $started times"; grep HLXUserSessionHelper <<< "$log"; false; }
  grep -q "Running the process in session:1\$" <<< "$log" || { echo "e2e: the GUI was not started in session 1"; false; }
  # Its log is the user's own file: the process ran as him.
  local owners
  owners=$(find "$JV_STATE_ROOT" -path '*/Log/Velmora/ostragui*.log' -exec stat -c %U {} + | sort -u)
  [ "$owners" = "$user" ] || { echo "e2e: the GUI's log belongs to '$owners', not $user"; false; }
  [ "$(gui_program_log | grep -c "No display to show the window on, exiting")" = 1 ] &&
    [ "$(gui_program_log | grep -c "App returned: 1")" = 1 ] ||
    { echo "e2e: the GUI did not end with its reason:"; gui_program_log | tail -20; false; }
  for i in $(seq 100); do [ -z "$(gui_program_processes)" ] && break; sleep 0.1; done
  [ -z "$(gui_program_processes)" ] || { echo "e2e: the GUI still runs:"; pgrep -af "^${folder_pattern}Velmora"; false; }
  echo "e2e: the service started the GUI once in session 1 as $user; without a display it said so and ended with 1"

  # The user logs off and on again (the session change logind would give): after the start
  # delay the GUI is started again, now with -m, the start at logon.
  step "the GUI at a logon: logoff and logon of session 1, the GUI started again with -m as $user"
  "$program/jvreg" --view 32 set 'HKLM\SOFTWARE\Corvalt\Velmora' UiStartDelay dword 200 > /dev/null
  if [ -n "${ui:-}" ]; then
    check_gui_on_the_desktop_after_logon "$user"
    return
  fi
  "$program/svcctl" default logoff 1 > /dev/null
  "$program/svcctl" default logon 1 > /dev/null
  for i in $(seq 300); do
    [ "$(service_lines | grep -c "Process started for user:$user\$")" = 2 ] &&
      [ "$(gui_program_log | grep -c "App returned: 1")" = 2 ] && break
    sleep 0.1
  done
  log=$(service_lines)
  grep -qF "Launching '$folder/Velmora' with cmd line '\"$folder/Velmora\" -m'" <<< "$log" &&
    [ "$(grep -c "Process started for user:$user\$" <<< "$log")" = 2 ] ||
    { echo "e2e: no start at the logon:"; grep HLXUserSessionHelper <<< "$log" | tail -8; false; }
  [ "$(gui_program_log | grep -c "App returned: 1")" = 2 ] || { echo "e2e: the GUI started at the logon did not end"; false; }
  for i in $(seq 100); do [ -z "$(gui_program_processes)" ] && break; sleep 0.1; done
  [ -z "$(gui_program_processes)" ] || { echo "e2e: the GUI still runs:"; pgrep -af "^${folder_pattern}Velmora"; false; }
  echo "e2e: a logon started the GUI again with -m as $user, once; it ended by itself"
}

# A stand-in for the session's leader: nobody's process with exactly the given environment.
# It is named in the session table only once it is sleep: before, it is env, already nobody's
# and still with this script's environment, whose display the service would take with no cookie.
session_leader() { # NAME=VALUE...
  local i
  setpriv --reuid 65534 --regid 65534 --clear-groups env -i "$@" sleep 600 &
  pids+=($!)
  leader=$!
  for i in $(seq 1000); do [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = sleep ] && break; sleep 0.01; done
  [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = sleep ] || { echo "e2e: the session's leader did not start"; false; }
}

check_gui_on_the_desktop_after_logon() { # user
  local user=$1 i gui waiting
  # The session is announced as a desktop's before its display is up: its leader has none yet.
  session_leader PATH=/usr/bin:/bin
  printf '1 active console %s %s graphical\n' "$user" "$leader" > "$JV_STATE_ROOT/run/sessions"
  "$program/svcctl" default logoff 1 > /dev/null
  "$program/svcctl" default logon 1 > /dev/null
  for i in $(seq 300); do grep -q "Waiting for the display of session:1" < <(service_lines) && break; sleep 0.1; done
  grep -q "Waiting for the display of session:1" < <(service_lines) ||
    { echo "e2e: the start at logon did not wait for the display:"; grep HLXUserSessionHelper < <(service_lines) | tail -8; false; }
  [ "$(service_lines | grep -c "Process started for user:$user\$")" = 1 ] ||
    { echo "e2e: the GUI was started before the session had a display"; false; }
  echo "e2e: the start at logon waits for the desktop's display"
  # The desktop comes up: its processes carry the display and the user's own cookie.
  install -o 65534 -g 65534 -m 600 "$XAUTHORITY" "$work/xauthority-$user"
  session_leader PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="$work/xauthority-$user"
  printf '1 active console %s %s graphical\n' "$user" "$leader" > "$JV_STATE_ROOT/run/sessions.new"
  mv "$JV_STATE_ROOT/run/sessions.new" "$JV_STATE_ROOT/run/sessions"
  for i in $(seq 300); do
    [ "$(service_lines | grep -c "Process started for user:$user\$")" = 2 ] && [ -n "$(gui_program_processes)" ] && break
    sleep 0.1
  done
  grep -qF "Launching '$folder/Velmora' with cmd line '\"$folder/Velmora\" -m'" < <(service_lines) &&
    [ "$(service_lines | grep -c "Process started for user:$user\$")" = 2 ] ||
    { echo "e2e: no start once the display was up:"; grep HLXUserSessionHelper < <(service_lines) | tail -8; false; }
  gui=$(gui_program_processes | sed -n 1p)
  [ -n "$gui" ] || { echo "e2e: the GUI started at the logon is not running:"; gui_program_log | tail -20; false; }
  [ "$(stat -c %U "/proc/$gui")" = "$user" ] || { echo "e2e: the GUI runs as $(stat -c %U "/proc/$gui"), not $user"; false; }
  grep -qxF "DISPLAY=$DISPLAY" < <(tr '\0' '\n' < "/proc/$gui/environ") ||
    { echo "e2e: the GUI's environment has no DISPLAY=$DISPLAY"; false; }
  # On the display: it reaches its event loop there, which Qt's X11 platform (no other is
  # named in its environment) does only once connected, and it keeps running. A start at
  # logon closes its main window to the tray right after showing it, so no window of it is
  # asserted: a look could fall on either side of the close.
  ! grep -q '^QT_QPA_PLATFORM=' < <(tr '\0' '\n' < "/proc/$gui/environ") ||
    { echo "e2e: the GUI's environment names a Qt platform"; false; }
  local exec_line
  exec_line="\[$(printf %04x "$gui")\.[0-9a-f]*\] .*starting app\.exec()"
  for i in $(seq 3000); do
    gui_program_log | grep -q "$exec_line" && break
    kill -0 "$gui" 2> /dev/null || break
    sleep 0.1
  done
  gui_program_log | grep -q "$exec_line" ||
    { echo "e2e: the GUI did not reach its event loop on $DISPLAY:"; gui_program_log | tail -20; false; }
  import -window root "$artifacts/gui-at-logon.png" 2>/dev/null || true
  kill -0 "$gui" && [ "$(gui_program_log | grep -c "No display to show the window on")" = 1 ] ||
    { echo "e2e: the GUI ended on the display:"; gui_program_log | tail -20; false; }
  echo "e2e: once the display was up the service started the GUI with -m as $user on $DISPLAY; it runs its event loop there"
  kill "$gui"
  for i in $(seq 100); do [ -z "$(gui_program_processes)" ] && break; sleep 0.1; done
  [ -z "$(gui_program_processes)" ] || { echo "e2e: the GUI still runs:"; pgrep -af "^${folder_pattern}Velmora"; false; }
  printf '1 active console %s\n' "$user" > "$JV_STATE_ROOT/run/sessions"
}
