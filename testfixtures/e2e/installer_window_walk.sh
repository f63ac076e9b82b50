# The installer window's steps of the gui install entry (sourced by install_cycle.sh, which
# gives program, artifacts, work, folder, here, ui_log, screen_colour and near): the language
# chooser used as a user uses it, the installing page while the installer runs, and the
# reinstall mode over an installed product. The window is 1000x560, centred on 1920x1080.
window_x=460
window_y=260
look() { python3 "$here/installer_window.py" "$@"; }
shot() { import -window root "$1"; }

# The session user's stored language code.
stored_language() {
  "$program/jvreg" dump HKU | awk '/^\[/{key=$0} /"Language"=/{print key " " $0}' |
    sed -n 's/.*\\SOFTWARE\\Corvalt\\Velmora] "Language"=sz:"\([^"]*\)"$/\1/p' | head -1
}

# A click on the closed chooser opens its list; a click on the row a user reads picks that
# row's language (rows overlap: the one under the pointer is the one chosen).
choose_language_by_row() { # row
  local row=$1 i current expected
  current=$(stored_language)
  [ -n "$current" ] || { echo "e2e: the window stored no language"; return 1; }
  # The list: the current language first, then the offered codes in order.
  expected=$(python3 -c 'import sys
codes = "cs da de en es fi fr fr_CA hu it ja ko nb nl pl pt pt_BR ru sv zh_HK".split()
print(([sys.argv[1]] + [c for c in codes if c != sys.argv[1]])[int(sys.argv[2])])' "$current" "$row")
  local probe_x=$((window_x + 960)) probe_y=$((window_y + 450))
  shot "$work/before-chooser.png"
  xdotool mousemove $((window_x + 40)) $((window_y + 15))
  xdotool click 1
  # Open: the scene dimmed behind the list, and the list's last row in its place.
  local last_y=$((window_y + 5 + 19 * 47 / 2))
  for i in $(seq 100); do
    shot "$work/chooser.png"
    look dimmed "$work/chooser.png" "$work/before-chooser.png" $probe_x $probe_y > /dev/null &&
      look text "$work/chooser.png" $((window_x + 10)) "$last_y" 240 18 > /dev/null && break
    sleep 0.1
  done
  cp "$work/chooser.png" "$artifacts/installer-languages.png"
  look dimmed "$work/chooser.png" "$work/before-chooser.png" $probe_x $probe_y ||
    { echo "e2e: a click on the language chooser did not open its list"; return 1; }
  look text "$work/chooser.png" $((window_x + 10)) "$last_y" 240 18 ||
    { echo "e2e: the language list's last row never showed"; return 1; }
  # The row's text: its top 18 pixels.
  local row_y=$((window_y + 5 + row * 47 / 2))
  look text "$work/chooser.png" $((window_x + 10)) "$row_y" 240 18 || { echo "e2e: row $row shows no text"; return 1; }
  xdotool mousemove $((window_x + 40)) $((row_y + 8))
  xdotool click 1
  for i in $(seq 100); do [ "$(stored_language)" = "$expected" ] && break; sleep 0.1; done
  [ "$(stored_language)" = "$expected" ] ||
    { echo "e2e: row $row should have chosen $expected (from $current), stored: $(stored_language)"; return 1; }
  grep -q "Language changed to:$expected" < <(ui_log) || { echo "e2e: the window never logged $expected"; return 1; }
  echo "e2e: the language chooser opened on a click; row $row chose $expected (from $current)"
  # The welcome page again, in that language.
  for i in $(seq 100); do near "$(screen_colour 840 754)" 0,108,217 30 && break; sleep 0.1; done
  sleep 1
  shot "$artifacts/installer-welcome-$expected.png"
}

# While the installer runs: the window is the session user's, the page's caption reads dark on
# light, and the turning circle shows.
check_installing_page() {
  local i ui_pid
  for i in $(seq 300); do grep -q "Reported installation started event" < <(ui_log) && break; sleep 0.1; done
  grep -q "Reported installation started event" < <(ui_log) || { echo "e2e: the window never set the event"; return 1; }
  ui_pid=$(sed -n 's/^framework_event: started \([0-9]*\)$/\1/p' "$work/framework.out")
  [ "$(ps -o uid= -p "$ui_pid" | tr -d ' ')" = 65534 ] || { echo "e2e: the installer window is not nobody's"; return 1; }
  echo "$ui_pid" > "$work/ui.pid"
  # The caption pulses: looked at until it is drawn (bounded), then kept.
  local caption_x=$((window_x + 500 - 110)) caption_y=$((window_y + 280 - 30))
  for i in $(seq 100); do
    shot "$work/installing.png"
    look caption "$work/installing.png" $caption_x $caption_y 220 60 > /dev/null && break
    sleep 0.1
  done
  cp "$work/installing.png" "$artifacts/installer-installing.png"
  look caption "$work/installing.png" $caption_x $caption_y 220 60 ||
    { echo "e2e: the installing caption is not legible"; return 1; }
}

# Once the installer returned, the framework closes the window.
check_window_closed() {
  local ui_pid
  ui_pid=$(cat "$work/ui.pid")
  grep -q "^framework: closed the installer window$" "$work/framework.out" ||
    { echo "e2e: the framework did not close the window"; return 1; }
  ! kill -0 "$ui_pid" 2>/dev/null || { echo "e2e: the window still runs"; return 1; }
  grep -q "Exiting application with code: 1" < <(ui_log) || { echo "e2e: the window did not end by its close"; return 1; }
  echo "e2e: the framework closed the window once the installer returned"
}

# The framework over the installed product: the window shows the reinstall mode (the installed
# version the framework recorded); Escape closes it and the framework stops waiting at once.
check_reinstall_mode() {
  local i rc=0
  bash "$here/../framework/framework.sh" "$JV_E2E_BUILD" "$folder" "$program" "$JV_E2E_FRAMEWORK_EVENT" 1 \
    > "$work/framework-reinstall.out" 2>&1 &
  local reinstall_pid=$!
  pids+=($reinstall_pid)
  for i in $(seq 600); do grep -q "mode: 3, installed: 2.69.35.0, installing: 2.69.35.0" < <(ui_log) && break; sleep 0.1; done
  grep -q "mode: 3, installed: 2.69.35.0, installing: 2.69.35.0" < <(ui_log) ||
    { echo "e2e: the window over the installed product is not in the reinstall mode"; ui_log | grep "mode:"; return 1; }
  for i in $(seq 600); do near "$(screen_colour 840 754)" 0,108,217 30 && break; sleep 0.1; done
  sleep 1
  shot "$artifacts/installer-reinstall.png"
  xdotool key Escape
  wait "$reinstall_pid" || rc=$?
  cat "$work/framework-reinstall.out"
  [ "$rc" = 90 ] || { echo "e2e: the framework returned $rc after the window was closed"; return 1; }
  grep -q "^framework_event: the window ended without setting the event$" "$work/framework-reinstall.out" ||
    { echo "e2e: the framework's event program did not see the window end"; return 1; }
  ! grep -q "VelmoraInstaller returned" "$work/framework-reinstall.out" ||
    { echo "e2e: the installer ran without the user's accept"; return 1; }
  echo "e2e: the window over the installed product showed the reinstall mode; Escape ended the framework's wait"
}
