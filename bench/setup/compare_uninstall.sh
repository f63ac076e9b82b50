#!/usr/bin/env bash
# jvvpnuninstall's wall time, from its start until its copy logs "Returning: ", on an
# installation VelmoraInstaller has just laid, beside a script doing the same visible work with
# stock tools on the same kind of installation in the same run: each service stopped and
# deleted by svcctl, the tun deleted by ip, the product, data and start-menu folders and the
# desktop entry removed by rm -rf, the empty company folder by rmdir, the product, uninstall
# and adapter keys deleted by jvreg. Target at most 1.5 times. Each round checks that the
# folders, the service, the tun and the keys are gone.
# Root; each round runs in a fresh state root and a network namespace of its own.
# Usage: compare_uninstall.sh <build> [rounds]
set -euo pipefail
. "$(dirname "$0")/compare_rounds.sh"
bench_start compare_uninstall.sh "$@"

# HKLM keys named after the product or holding a value that names it (the product values, the
# uninstall entry, the adapter's class, network and device keys), outermost only; a service's
# key goes with sc delete.
product_keys() {
  "$1" --view 32 dump HKLM |
    awk '/^\[/ { key = substr($0, 2, length($0) - 2); if (key ~ /Velmora/) print key; next }
         /Velmora/ { print key }' |
    grep -v '\\Services\\' | sed 's/\\Connection$//; s/^HKEY_LOCAL_MACHINE/HKLM/' | sort -u |
    awk 'kept == "" || index($0, kept "\\") != 1 { print; kept = $0 }'
}

# Inside the round's namespace: install, then time either kind; prints the seconds taken.
round_inside() {
  set -e
  local kind=$1 root=$2 folder=$3 jvreg="$4/jvreg" svcctl="$4/svcctl"
  (cd / && env yp_reg_root="HKLM\\X\\Y" yp_module=m yp_version=1.1 "$folder/VelmoraInstaller") >/dev/null
  # What the script removes is known beforehand, as the uninstaller knows it from the registry.
  local folders=("$folder" "$root/ProgramData/Corvalt/Velmora"
    "$root/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora" "$root/Users/Public/Desktop/Velmora.desktop")
  local services=() keys tuns name
  for name in "Velmora Service" jvvelmorawintun jvvelmorawfpcallout; do
    if "$svcctl" sc query "$name" | grep -q STATE; then services+=("$name"); fi
  done
  tuns=$(ip -o -d link show type tun | awk -F': ' '/alias VelmoraVPNConnection/ { print $2 }')
  mapfile -t keys < <(product_keys "$jvreg")
  local start end log=
  start=$(date +%s.%N)
  if [ "$kind" = uninstaller ]; then
    (cd / && "$folder/jvvpnuninstall")
    until [ -n "$log" ] && grep -q "Returning: " "$log"; do
      sleep 0.01
      log=${log:-$(find "$root" -name uninstall.log -print -quit)}
    done
  else
    for name in "${services[@]}"; do
      "$svcctl" sc stop "$name" >/dev/null 2>&1 || true
      "$svcctl" sc delete "$name" >/dev/null
    done
    for name in $tuns; do ip link del "$name"; done
    rm -rf "${folders[@]}"
    rmdir "$(dirname "$folder")"
    for name in "${keys[@]}"; do "$jvreg" --view 32 delete "$name"; done
  fi
  end=$(date +%s.%N)
  # Both kinds must have done the same job.
  local left
  left=$(ls -d "${folders[@]}" "$(dirname "$folder")" 2>/dev/null || true)
  if [ -n "$left" ] || "$svcctl" sc query "Velmora Service" | grep -q STATE ||
    ip -o -d link show type tun | grep -q VelmoraVPNConnection || [ -n "$(product_keys "$jvreg")" ]; then
    echo "round $kind left the installation behind: $left $(product_keys "$jvreg")" >&2
    return 1
  fi
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

# One round of either kind in a fresh root and namespace.
round() {
  local kind=$1 root folder
  fresh_root
  JV_STATE_ROOT=$root unshare -n bash -c "$(declare -f product_keys round_inside); round_inside \"\$@\"" \
    bench "$kind" "$root" "$folder" "$work/image"
}

compare_rounds "$rounds" uninstaller "jvvpnuninstall until its copy returns" script "stock-tool script" 1.50
