#!/usr/bin/env bash
# The installer framework's stand-in (a test fixture, never installed): its part of an
# installation, nothing more. Lays the application folder from a build as a branded build's
# download holds it, puts the given customization in place of the built one, records the
# module's update entry, then (unless silent) starts the installer window as the session's
# user and waits for its event, and runs the installer with the framework's variables.
#
#   framework.sh BUILD FOLDER CUSTOMIZATION_DIR [EVENT_PROGRAM SESSION]
#     BUILD              the build tree (cmake --install ... --component appfolder)
#     FOLDER             the application folder
#     CUSTOMIZATION_DIR  holds jvvpnsdkcustomization.dat, jvvpnsdkcustomization_ca.dat and
#                        kyt_x1.crt (the update packages' root), each optional (a missing
#                        one: the built one, or none, stays)
#     EVENT_PROGRAM      framework_event: with it the window runs first (not silent)
#     SESSION            the session whose user runs the window
#
# JV_FRAMEWORK_ROOT (default HKLM\SOFTWARE\Corvalt\Framework), JV_FRAMEWORK_VERSION (default
# 2.69.35.0) and JV_FRAMEWORK_EVENT_SECONDS (default 120) change what it hands over;
# JV_FRAMEWORK_HOLD_FILE holds the installer, once the window set its event, until that file exists;
# JV_FRAMEWORK_INSTALLER_UID runs the installer as that user instead of root (a test of what an
# unprivileged installer does). Exits with the installer's code (the window's wait failing or
# the window closed before its event: 90). Once the installer has returned, the framework closes
# the window it started, and after a successful install (0 or 100) records the installed
# version as the product key's `Version`, as the outside framework keeps it.
set -euo pipefail
build=$1
folder=$2
customization=$3
event_program=${4:-}
session=${5:-}
root=${JV_FRAMEWORK_ROOT:-'HKLM\SOFTWARE\Corvalt\Framework'}
module=velmora-win32
version=${JV_FRAMEWORK_VERSION:-2.69.35.0}

cmake --install "$build" --component appfolder --prefix "$folder" > /dev/null
# The branded files, those the folder holds: without a CA file the product keeps none (the
# built folder carries the customization only); a brand's own update verification root
# replaces the built one.
for branded in jvvpnsdkcustomization.dat jvvpnsdkcustomization_ca.dat kyt_x1.crt; do
  if [ -f "$customization/$branded" ]; then cp "$customization/$branded" "$folder/"; fi
done
"$folder/jvreg" --view 32 add "$root\\updates\\$module\\$version" > /dev/null

silent=yes
window_pid=
if [ -n "$event_program" ]; then
  silent=no
  events=$(mktemp)
  trap 'rm -f "$events"' EXIT
  event_rc=0
  "$event_program" "${JV_FRAMEWORK_EVENT_SECONDS:-120}" "$session" "$folder/VelmoraInstallerUI" "$folder" -installer |
    tee "$events" || event_rc=$?
  window_pid=$(sed -n 's/^framework_event: started \([0-9]*\)$/\1/p' "$events")
  if [ "$event_rc" != 0 ]; then
    echo "framework: the installer window never set its event"
    exit 90
  fi
  # The window's installing page shows until the installer returns, which on a fast machine
  # can be before anyone looked: a test holds the installer until the file it names exists
  # (at most ten minutes).
  if [ -n "${JV_FRAMEWORK_HOLD_FILE:-}" ]; then
    for _ in $(seq 6000); do [ -e "$JV_FRAMEWORK_HOLD_FILE" ] && break; sleep 0.1; done
  fi
fi
# The window, once the installer is done with: a close request, then (bounded) the end.
close_window() {
  [ -n "$window_pid" ] && kill -0 "$window_pid" 2>/dev/null || return 0
  kill -TERM "$window_pid" 2>/dev/null || return 0
  local i
  for i in $(seq 100); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$window_pid" 2>/dev/null; then
    echo "framework: the installer window did not close; ended"
    kill -KILL "$window_pid" 2>/dev/null || true
  else
    echo "framework: closed the installer window"
  fi
}
cd "$folder"
as_user=()
if [ -n "${JV_FRAMEWORK_INSTALLER_UID:-}" ]; then
  as_user=(setpriv --reuid "$JV_FRAMEWORK_INSTALLER_UID" --regid "$JV_FRAMEWORK_INSTALLER_UID" --clear-groups)
fi
rc=0
"${as_user[@]}" env yp_reg_root="$root" yp_module="$module" yp_version="$version" yp_silent_installation="$silent" \
  YP_ROOT_DIR="$folder" ./VelmoraInstaller || rc=$?
echo "framework: VelmoraInstaller returned $rc"
close_window
if [ "$rc" = 0 ] || [ "$rc" = 100 ]; then
  "$folder/jvreg" --view 32 set 'HKLM\SOFTWARE\Corvalt\Velmora' Version sz "$version" > /dev/null
fi
exit $rc
