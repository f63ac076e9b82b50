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
#     CUSTOMIZATION_DIR  holds jvvpnsdkcustomization.dat and jvvpnsdkcustomization_ca.dat (and
#                        kyt_x1.crt, the update packages' root, when the brand has its own)
#     EVENT_PROGRAM      framework_event: with it the window runs first (not silent)
#     SESSION            the session whose user runs the window
#
# JV_FRAMEWORK_ROOT (default HKLM\SOFTWARE\Corvalt\Framework), JV_FRAMEWORK_VERSION (default
# 2.69.35.0) and JV_FRAMEWORK_EVENT_SECONDS (default 120) change what it hands over;
# JV_FRAMEWORK_INSTALLER_UID runs the installer as that user instead of root (a test of what an
# unprivileged installer does). Exits with the installer's code (the window's wait failing: 90).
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
cp "$customization/jvvpnsdkcustomization.dat" "$customization/jvvpnsdkcustomization_ca.dat" "$folder/"
# A brand's own update verification root, when it brings one.
if [ -f "$customization/kyt_x1.crt" ]; then cp "$customization/kyt_x1.crt" "$folder/"; fi
"$folder/jvreg" --view 32 add "$root\\updates\\$module\\$version" > /dev/null

silent=yes
if [ -n "$event_program" ]; then
  silent=no
  if ! "$event_program" "${JV_FRAMEWORK_EVENT_SECONDS:-120}" "$session" "$folder/VelmoraInstallerUI" "$folder" -installer; then
    echo "framework: the installer window never set its event"
    exit 90
  fi
fi
cd "$folder"
as_user=()
if [ -n "${JV_FRAMEWORK_INSTALLER_UID:-}" ]; then
  as_user=(setpriv --reuid "$JV_FRAMEWORK_INSTALLER_UID" --regid "$JV_FRAMEWORK_INSTALLER_UID" --clear-groups)
fi
rc=0
"${as_user[@]}" env yp_reg_root="$root" yp_module="$module" yp_version="$version" yp_silent_installation="$silent" \
  YP_ROOT_DIR="$folder" ./VelmoraInstaller || rc=$?
echo "framework: VelmoraInstaller returned $rc"
exit $rc
