# The GUI at the installed service's start (sourced by install_cycle.sh): the run's
# customization names `AutoLaunchAppName`, as a branded build's does, so the service's first
# start after the install starts the GUI from the application folder in session 1, as that
# session's user, once. The run's session table gives the session no display: the GUI says so
# in its own log (a file of that user's) and ends with 1 by itself, no signal, nothing left
# running from the folder. Uses install_cycle.sh's folder, folder_pattern and step, and
# run_e2e.sh's service_log.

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
