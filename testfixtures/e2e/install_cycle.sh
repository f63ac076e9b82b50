# The install phase (sourced by run_e2e.sh for JV_E2E_PHASE=install, after the settings, the
# backend, the servers and the name servers): the built product installed into the run's
# fresh state root through the installer framework's stand-in (testfixtures/framework/), its
# installed state checked, a connect through the installed service, kill -9 of that service,
# the real uninstaller, and the state compared with the snapshot taken before the install.
# Uses run_e2e.sh's step, waitfor, pids, program, client, the connect checks and JV_E2E_BUILD
# (the build tree whose appfolder component is laid) and JV_E2E_FRAMEWORK_EVENT.

folder="$JV_STATE_ROOT/Program Files (x86)/Corvalt/Velmora"
# pgrep's pattern for the folder ("(x86)" taken literally).
folder_pattern=$(printf '%s/' "$folder" | sed 's/[][\.*^$()+?{}|]/\\&/g')
service='Velmora Service'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvalt Velmora'
jvreg32() { "$program/jvreg" --view 32 "$@"; }
milliseconds() { echo $(($(date +%s%N) / 1000000)); }
installed_service_pid() { "$program/svcctl" sc query "$service" 2>/dev/null | sed -n 's/^ *PID *: *\([0-9]*\)$/\1/p'; }

# What the comparison reads: the state root's files, both registry roots (each view), the
# links, the ruleset and the resolver file's bytes.
snapshot() { # folder
  mkdir -p "$1"
  (cd "$JV_STATE_ROOT" && find . | LC_ALL=C sort) > "$1/files"
  for view in 32 64; do
    "$program/jvreg" --view $view dump HKLM > "$1/hklm-$view"
    "$program/jvreg" --view $view dump HKU > "$1/hku-$view"
  done
  ip -o -d link show | sed 's/^[0-9]*: //' | LC_ALL=C sort > "$1/links"
  nft list ruleset > "$1/ruleset"
  cp "$JV_RESOLV_CONF" "$1/resolv.conf"
}

# The gui entry (JV_E2E_INSTALL_UI=1, under cmake/gui-test-run.sh at 1920x1080): the session's
# user is nobody, who reaches the state root and the display's cookie; the window runs as him.
ui=${JV_E2E_INSTALL_UI:-}
# The framework waits for the window's event while the walk below clicks through it; on a
# loaded machine the walk alone took over the stand-in's default two minutes. The walk's own
# steps are bounded, and the entry's timeout bounds the whole.
export JV_FRAMEWORK_EVENT_SECONDS=900
site_list_wait='"site_list"'
gui_start=()
gui_connected=()
if [ -n "$ui" ]; then
  printf '1 active console nobody\n' > "$JV_STATE_ROOT/run/sessions"
  install -m 644 "$XAUTHORITY" "$work/xauthority"
  export XAUTHORITY="$work/xauthority" MESA_SHADER_CACHE_DISABLE=true
  artifacts=${JV_GUI_ARTIFACTS:-$work/artifacts}
  mkdir -p "$artifacts"
fi
ui_log() { find "$JV_STATE_ROOT" -name VelmoraInstallerUI.log -exec cat {} + 2>/dev/null; }
# shellcheck source=installer_window_walk.sh
source "$here/installer_window_walk.sh"
# The colour at a point of the screen as "R,G,B" (e2e_screen_pixels, JV_E2E_SCREEN_PIXELS: the
# polls below look ten times a second, and ImageMagick's import read the whole screen each time).
screen_colour() { "$JV_E2E_SCREEN_PIXELS" "1x1+$1+$2" 2>/dev/null | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'; }
near() { # "R,G,B" "R,G,B" tolerance
  # In the shell: the polls below ask ten times a second, and a Python start each time was
  # most of their cost.
  local -a a b
  local k d
  IFS=, read -r -a a <<< "$1"
  IFS=, read -r -a b <<< "$2"
  ((${#a[@]} == 3 && ${#b[@]} == 3)) || return 1
  for k in 0 1 2; do
    [[ ${a[k]} =~ ^[0-9]+$ && ${b[k]} =~ ^[0-9]+$ ]] || return 1
    d=$((a[k] - b[k]))
    ((d <= $3 && -d <= $3)) || return 1
  done
}
click_installer_window() {
  local i
  # The window (1000x560, centred) with its main button drawn.
  for i in $(seq 600); do near "$(screen_colour 840 754)" 0,108,217 30 && break; sleep 0.1; done
  import -window root "$artifacts/installer-welcome.png"
  near "$(screen_colour 840 754)" 0,108,217 30 || { echo "e2e: the installer window never showed its main button"; false; }
  choose_language_by_row 5
  xdotool mousemove 960 754 click 1
  for i in $(seq 300); do grep -q onShowEulaPageButtonPressed < <(ui_log) && break; sleep 0.1; done
  grep -q onShowEulaPageButtonPressed < <(ui_log) || { echo "e2e: the EULA page never came"; false; }
  sleep 1
  import -window root "$artifacts/installer-eula.png"
  # The usage-data consent, then accept: the window sets the framework's event.
  xdotool mousemove 960 693 click 1
  for i in $(seq 300); do grep -q '"ImproveServiceEnabled"=sz:"true"' < <("$program/jvreg" dump HKU) && break; sleep 0.1; done
  xdotool mousemove 960 758 click 1
}

step "install: snapshot of the state root, the registry, the links, the ruleset and the resolver file"
snapshot "$work/before"
echo "e2e: $(wc -l < "$work/before/files") paths, $(grep -c '^\[' "$work/before/hklm-32") HKLM keys before the install"

if [ -z "$ui" ]; then
  step "bad input: the installer run as nobody exits 1 and changes nothing"
  JV_FRAMEWORK_INSTALLER_UID=65534 bash "$here/../framework/framework.sh" "$JV_E2E_BUILD" "$folder" "$program" \
    > "$work/framework-nobody.out" 2>&1 || true
  grep -q "^framework: VelmoraInstaller returned 1$" "$work/framework-nobody.out" || { cat "$work/framework-nobody.out"; false; }
  snapshot "$work/nobody"
  cmp "$work/before/resolv.conf" "$work/nobody/resolv.conf"
  diff "$work/before/links" "$work/nobody/links"
  diff "$work/before/ruleset" "$work/nobody/ruleset"
  python3 "$here/compare_snapshot.py" "$work/before" "$work/nobody" "$folder" unchanged
fi

install_start=$(milliseconds)
if [ -n "$ui" ]; then
  step "install: the framework's stand-in lays the built application folder, the installer window as nobody (clicked through), then VelmoraInstaller"
  # The installer waits until the walk has seen the installing page.
  JV_FRAMEWORK_HOLD_FILE="$work/installing-page-seen" \
    bash "$here/../framework/framework.sh" "$JV_E2E_BUILD" "$folder" "$program" "$JV_E2E_FRAMEWORK_EVENT" 1 \
    > "$work/framework.out" 2>&1 &
  framework_pid=$!
  pids+=($framework_pid)
  click_installer_window || { cat "$work/framework.out"; ui_log | tail -20; false; }
  check_installing_page || { cat "$work/framework.out"; ui_log | tail -20; false; }
  touch "$work/installing-page-seen"
  wait "$framework_pid" || { cat "$work/framework.out"; ui_log | tail -20; false; }
  install_ms=$(($(milliseconds) - install_start))
  cat "$work/framework.out"
  grep -q "^framework_event: set$" "$work/framework.out"
  # The framework closes the window once it is done with it.
  check_window_closed || { ui_log | tail -20; false; }
else
  step "install: the framework's stand-in lays the built application folder and runs VelmoraInstaller (silent)"
  bash "$here/../framework/framework.sh" "$JV_E2E_BUILD" "$folder" "$program" > "$work/framework.out" 2>&1 ||
    { cat "$work/framework.out"; false; }
  install_ms=$(($(milliseconds) - install_start))
  cat "$work/framework.out"
fi
grep -q "^framework: VelmoraInstaller returned 0$" "$work/framework.out"

# What a working installation shows (after the install, and again after a repair): the
# service's record and unit, one tun of the driver tool, one entry per place, the uninstall entry.
check_installed() { # what
  step "$1: the service's record and unit, the driver tool's tun, the shortcuts, the uninstall entry"
  qc=$("$program/svcctl" sc qc "$service")
  grep -Eq 'START_TYPE +: 2 +AUTO_START' <<< "$qc" || { echo "$qc"; false; }
  grep -Fq "BINARY_PATH_NAME   : \"$folder/jvvpnservice\"" <<< "$qc" || { echo "$qc"; false; }
  [ "$(echo "$qc" | grep -c 'RESTART -- Delay = 10000 milliseconds.')" = 2 ] || { echo "$qc"; false; }
  echo "e2e: $service: auto start, restart twice after 10 s"
  for i in $(seq 300); do [ -n "$(installed_service_pid)" ] && break; sleep 0.1; done
  grep -q "STATE *: 4  RUNNING" < <("$program/svcctl" sc query "$service")
  service_pid=$(installed_service_pid)
  [ "$(readlink "/proc/$service_pid/exe")" = "$folder/jvvpnservice" ] ||
    { echo "e2e: pid $service_pid runs $(readlink "/proc/$service_pid/exe")"; false; }
  echo "e2e: $service runs as pid $service_pid from the application folder"
  systemd-analyze verify "$JV_STATE_ROOT/Services/Velmora\\x20Service.service"
  echo "e2e: systemd-analyze verify accepts the unit"
  driver_guid=$(jvreg32 get 'HKLM\SOFTWARE\Corvalt\Velmora' DriverGuid)
  grep -Eq '^sz:"\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\}"$' <<< "$driver_guid" ||
    { echo "e2e: DriverGuid $driver_guid"; false; }
  tun_link=$(ip -o -d link show type tun | grep 'alias VelmoraVPNConnection' || true)
  [ "$(grep -c . <<< "$tun_link")" = 1 ] || { echo "e2e: tun links named VelmoraVPNConnection: $tun_link"; false; }
  grep -q 'persist on' <<< "$tun_link" || { echo "e2e: no persistent tun named VelmoraVPNConnection"; ip -d link show; false; }
  tun_name=$(echo "$tun_link" | awk -F': ' '{print $2}')
  echo "e2e: the driver tool made DriverGuid $driver_guid and the persistent tun $tun_name"
  mapfile -t entries < <(find "$JV_STATE_ROOT" -name '*.desktop' | LC_ALL=C sort)
  [ ${#entries[@]} = 3 ] || { echo "e2e: desktop entries: ${entries[*]}"; false; }
  for entry in "${entries[@]}"; do
    [ -z "$(desktop-file-validate "$entry" 2>&1)" ] || { desktop-file-validate "$entry"; false; }
  done
  echo "e2e: desktop-file-validate passes on ${entries[*]#$JV_STATE_ROOT/}"
  entry_values=$(jvreg32 dump "$uninstall_key")
  for value in '"Publisher"=sz:"Corvalt Corporation"' "\"UninstallString\"=sz:\"$folder/jvvpnuninstall\"" \
    "\"DisplayIcon\"=sz:\"$folder/jvvpnuninstall\"" '"DisplayName"=sz:"Velmora"' '"DisplayVersion"=sz:"2.69.35.0"'; do
    grep -Fxq -- "$value" <<< "$entry_values" || { echo "e2e: the uninstall entry lacks $value"; echo "$entry_values"; false; }
  done
  echo "e2e: the uninstall entry holds its five values"
  cmp "$folder/kyt_x1.crt" "$program/kyt_x1.crt" || { echo "e2e: the GUI's kyt_x1.crt is not the brand's update root"; false; }
  echo "e2e: the update packages' root beside the GUI is the brand's kyt_x1.crt"
  if [ -n "$ui" ]; then
    consent=$("$program/jvreg" dump HKU | awk '/^\[/{key=$0} /"ImproveServiceEnabled"/{print key " " $0}')
    grep -q '\\SOFTWARE\\Corvalt\\Velmora\] "ImproveServiceEnabled"=sz:"true"$' <<< "$consent" ||
      { echo "e2e: no consent in nobody's hive: $consent"; false; }
    echo "e2e: nobody's hive holds the consent: $consent"
  fi
}
check_installed installed
# shellcheck source=gui_autolaunch.sh
source "$here/gui_autolaunch.sh"
check_gui_autolaunched "$(if [ -n "$ui" ]; then echo nobody; else echo root; fi)"
# The laid folder is stripped (its debug information stays beside the build): the sanitizer
# build's folder measures about 670 MB so, 820 MB with its debug information.
folder_mb=$(du -sm "$folder" | cut -f1)
echo "e2e: the application folder holds $folder_mb MB"
[ "$folder_mb" -le 750 ] || { echo "e2e: the application folder holds $folder_mb MB, over its bound of 750"; false; }
if [ -n "$ui" ]; then
  step "reinstall: the window over the installed product"
  check_reinstall_mode
fi

if [ -z "$ui" ]; then
  step "repair: the same install again into the same folder"
  installed_guid=$driver_guid installed_tun=$tun_name
  bash "$here/../framework/framework.sh" "$JV_E2E_BUILD" "$folder" "$program" > "$work/framework-repair.out" 2>&1 ||
    { cat "$work/framework-repair.out"; false; }
  grep -q "^framework: VelmoraInstaller returned 0$" "$work/framework-repair.out"
  check_installed repaired
  # The current adapter is kept: the same identity and tun.
  [ "$driver_guid" = "$installed_guid" ] && [ "$tun_name" = "$installed_tun" ] ||
    { echo "e2e: the repair made the adapter anew: $installed_guid $installed_tun, now $driver_guid $tun_name"; false; }
  [ "$(jvreg32 dump 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | grep -c '^\[.*\\Uninstall\\[^\\]*\]$')" = 1 ] ||
    { echo "e2e: uninstall entries after the repair:"; jvreg32 dump 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | grep '^\['; false; }
  echo "e2e: the repair keeps one working installation"
fi

if [ -n "$ui" ]; then
  # The GUI starts once the client has initialised and had the backend's site list: the service
  # sends its list by itself only when it changes, so the GUI, a later client, has to ask for it.
  site_list_wait='"has_site_list":true'
  gui_start=(run "bash '$here/gui_from_start_menu.sh' start '$artifacts' '$work/gui.pid'")
  gui_connected=(run "bash '$here/gui_from_start_menu.sh' connected '$artifacts' '$work/gui.pid'")
fi

step "connect through the installed service: init, site_list, ${ui:+the GUI from the Start-menu entry as nobody with the sites, }bypass, connect, 4005 on $tun_name, DNS${ui:+, the GUI connected}, then kill -9"
# The client's customization is the installed one (the channel's name).
cp "$folder/jvvpnsdkcustomization.dat" "$work/client/"
dns_changes_before=$(dns_change_count)
export dns_changes_before
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  wait "$site_list_wait" 120 \
  "${gui_start[@]}" \
  send '{"set_bypass_apps":{"bypass_apps":["t1_'"$work"'/bypassed-python3"]}}' \
  run "$callout_record" \
  send '{"connect":{"site_id":"localhost"}}' \
  wait '"state":4005' 120 \
  run "echo 'e2e: client tun:'; ip -o -4 addr show dev '$tun_name' | grep -E 'inet 10\\.8\\.0\\.'" \
  run "$dns_connected" \
  run "$bypass_connected" \
  run "${callout_running//@PID@/$service_pid}" \
  "${gui_connected[@]}" \
  run "kill -9 $service_pid" > "$work/client.out" || { cat "$work/client.out"; false; }
cat "$work/client.out"
if [ -n "$ui" ]; then pids+=("$(cat "$work/gui.pid")"); fi
check_default_site
for i in $(seq 100); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$service_pid" 2>/dev/null || { echo "e2e: the killed service (pid $service_pid) still runs"; false; }
# A crash leaves the name server backups and the rewritten resolver file behind.
! cmp -s "$JV_RESOLV_CONF" "$work/before/resolv.conf" || { echo "e2e: the resolver file was restored without the service"; false; }
grep -q '_NameServer' < <(jvreg32 dump 'HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces') ||
  { echo "e2e: no _NameServer backup after the crash"; false; }
echo "e2e: the killed service left its _NameServer backups and the rewritten resolver file"
# And its block in force (the crash guard) with its record, and the callout driver's file:
# the uninstall has to take them away.
grep -qx 'table inet jvwfp_guard' < <(nft list tables) || { echo "e2e: no crash guard after the kill"; false; }
[ -f "$JV_STATE_ROOT/Protection/killswitch-block" ] || { echo "e2e: no block record after the kill"; false; }
[ -f "$JV_STATE_ROOT/Windows/System32/drivers/jvwfpcallout.sys" ] || { echo "e2e: no callout driver file"; false; }
echo "e2e: the killed service left its block in force (inet jvwfp_guard), its record and the callout driver's file"

step "uninstall: jvvpnuninstall -quiet from the application folder, its copy's \"Returning: 0\""
# A second uninstaller, for the bad-input case below, started from a place of its own.
install -D -m 755 "$folder/jvvpnuninstall" "$work/second/jvvpnuninstall"
uninstall_start=$(milliseconds)
(cd / && "$folder/jvvpnuninstall" -quiet) || { echo "e2e: jvvpnuninstall exited $?"; false; }
uninstall_log() { find "$JV_STATE_ROOT" -name uninstall.log -exec cat {} + 2>/dev/null; }
if [ -z "$ui" ]; then
  # Once the copy holds the uninstall (it logs the product after taking the instance's mutex), a
  # second one exits -1 because the mutex is taken. The copy is held stopped meanwhile, so the
  # second meets the mutex and not an uninstall already done. The comparison below shows the
  # second changed nothing.
  for i in $(seq 600); do grep -q "Product name: " < <(uninstall_log) && break; sleep 0.05; done
  grep -q "Product name: " < <(uninstall_log) ||
    { echo "e2e: the copy never logged its product within 30 s"; uninstall_log | tail -20; false; }
  root_pattern=$(printf '%s/' "$JV_STATE_ROOT" | sed 's/[][\.*^$()+?{}|]/\\&/g')
  copy_pid=$(pgrep -f "^${root_pattern}.*/jvvpnuninstall -copiedAwayFromInstallationFolder" || true)
  [ -n "$copy_pid" ] && [ "$(wc -w <<< "$copy_pid")" = 1 ] ||
    { echo "e2e: the uninstaller's copy is not one process: '$copy_pid'"; uninstall_log | tail -5; false; }
  ! grep -q "Another copy of jvvpnuninstall.exe is running" < <(uninstall_log) ||
    { echo "e2e: a refusal logged before the second uninstaller started"; false; }
  # A copy stopped while it holds the log's lock makes the second drop its line after the
  # logger's wait: the copy runs on a little and the second is started again (its refusal
  # changes nothing), while the copy still holds the uninstall.
  for attempt in 1 2 3 4 5; do
    kill -STOP "$copy_pid"
    second_rc=0
    (cd / && timeout 120 "$work/second/jvvpnuninstall" -quiet -copiedAwayFromInstallationFolder) || second_rc=$?
    kill -CONT "$copy_pid"
    [ "$second_rc" = 255 ] || { echo "e2e: a second uninstaller exited $second_rc"; false; }
    grep -q "Another copy of jvvpnuninstall.exe is running" < <(uninstall_log) && break
    ! grep -q "Returning: " < <(uninstall_log) ||
      { echo "e2e: the copy ended before a second uninstaller's refusal was logged"; false; }
    echo "e2e: the second uninstaller's line was not logged (attempt $attempt): the copy held the log"
    sleep 0.05
  done
  grep -q "Another copy of jvvpnuninstall.exe is running" < <(uninstall_log) ||
    { echo "e2e: the second uninstaller did not meet the copy's mutex"; uninstall_log | tail -5; false; }
  echo "e2e: a second uninstaller while the copy held the uninstall exited -1: another copy is running"
fi
for i in $(seq 1200); do grep -q "Returning: " < <(uninstall_log) && break; sleep 0.05; done
uninstall_ms=$(($(milliseconds) - uninstall_start))
grep -q "Returning: 0" < <(uninstall_log) || { echo "e2e: the copy did not return 0 within 60 s"; uninstall_log | tail -20; false; }
echo "e2e: the uninstaller's copy returned 0"
if [ -n "$ui" ]; then
  # The GUI still ran from the folder: the uninstall ends it before it deletes the folder.
  gui_pid=$(cat "$work/gui.pid")
  for i in $(seq 100); do kill -0 "$gui_pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$gui_pid" 2>/dev/null || { echo "e2e: the GUI (pid $gui_pid) outlived the uninstall"; false; }
  echo "e2e: the uninstall ended the GUI that ran from the folder"
fi
service_pid=

step "uninstalled: compared with the snapshot"
snapshot "$work/after"
# The copy's last line comes after its last change; its process may still be ending.
for i in $(seq 100); do [ -z "$(pgrep -f "$folder_pattern" || true)" ] && break; sleep 0.1; done
[ -z "$(pgrep -f "$folder_pattern" || true)" ] || { echo "e2e: processes from the old folder:"; pgrep -af "$folder_pattern"; false; }
[ ! -e "$folder" ]
cmp "$work/before/resolv.conf" "$work/after/resolv.conf"
echo "e2e: the resolver file is the snapshot's byte for byte"
diff "$work/before/links" "$work/after/links" || { echo "e2e: the links differ"; false; }
# The block the killed service left in force (its crash guard) goes with the product too.
if ! cmp -s "$work/before/ruleset" "$work/after/ruleset"; then
  diff "$work/before/ruleset" "$work/after/ruleset" || true
  echo "e2e: the ruleset differs"
  false
fi
for what in "$service" jvvelmorawintun jvvelmorawfpcallout; do
  answer=$("$program/svcctl" sc query "$what" 2>&1 || true)
  grep -q 'FAILED 1060' <<< "$answer" || { echo "e2e: the service record $what is left: $answer"; false; }
done
echo "e2e: no service record, tun link or nft table is left"
python3 "$here/compare_snapshot.py" "$work/before" "$work/after" "$folder"

# The benchmark lays the folder once more (a minute of a loaded machine) for lines nothing
# asserts: only when asked (JV_E2E_BENCH=1); bench/setup/ measures the same in rounds.
if [ "${JV_E2E_BENCH:-0}" = 1 ]; then
step "benchmark: the install and the uninstall beside stock tools doing the same visible work"
# Stock: the folder's files copied, the service's record written, a persistent tun with its
# alias, the three desktop entries; then all of it removed again.
stock="$work/stock"
stock_start=$(milliseconds)
mkdir -p "$stock"
cmake --install "$JV_E2E_BUILD" --component appfolder --prefix "$stock/Velmora" > /dev/null
"$program/svcctl" sc create JvStockBench "\"$stock/Velmora/jvvpnservice\"" > /dev/null
ip tuntap add mode tun name jvstock0
ip link set jvstock0 alias VelmoraVPNConnection
for entry in "${entries[@]}"; do printf '[Desktop Entry]\nType=Application\nName=S\nExec=/bin/true\n' > "$stock/$(basename "$entry")"; done
stock_install_ms=$(($(milliseconds) - stock_start))
stock_start=$(milliseconds)
"$program/svcctl" sc delete JvStockBench > /dev/null
ip link delete jvstock0
rm -rf "$stock"
stock_uninstall_ms=$(($(milliseconds) - stock_start))
echo "e2e: benchmark: install through the stand-in ${install_ms} ms, stock tools ${stock_install_ms} ms"
echo "e2e: benchmark: uninstall to the copy's last line ${uninstall_ms} ms, stock tools ${stock_uninstall_ms} ms"
fi
echo "e2e: passed (install phase)"
exit 0
