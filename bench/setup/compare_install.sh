#!/usr/bin/env bash
# VelmoraInstaller's wall time on a fresh state root beside a script doing the same visible
# work with stock tools (a persistent tun with its alias, the product values by jvreg, the
# service created and started by svcctl), in the same run; target at most 1.5 times.
# Root; each round runs in a network namespace of its own. Usage: compare_install.sh <build> [rounds]
set -euo pipefail
. "$(dirname "$0")/compare_rounds.sh"
bench_start compare_install.sh "$@"

now() { date +%s.%N; }

# One round of either kind in a fresh root and namespace; prints the seconds taken.
round() {
  local kind=$1 root folder
  fresh_root
  JV_STATE_ROOT=$root unshare -n bash -c '
    set -e
    kind=$1 folder=$2 jvreg="$2/jvreg" svcctl="$2/svcctl"
    start=$(date +%s.%N)
    if [ "$kind" = installer ]; then
      (cd / && env yp_reg_root="HKLM\\X\\Y" yp_module=m yp_version=1.1 "$folder/VelmoraInstaller")
    else
      ip tuntap add dev jvbench0 mode tun
      ip link set jvbench0 alias VelmoraVPNConnection
      key="HKLM\\SOFTWARE\\Corvalt\\Velmora"
      "$jvreg" --view 32 set "$key" AppPath sz "$folder"
      "$jvreg" --view 32 set "$key" ProductName sz Velmora
      "$jvreg" --view 32 set "$key" InstallationRootDirectory sz "$folder"
      "$jvreg" --view 32 set "HKLM\\SOFTWARE\\Corvalt\\BRX\\Logging" LogMaxSizeKB dword 5000
      "$svcctl" sc create "Velmora Service" "\"$folder/jvvpnservice\"" start=auto >/dev/null
      "$svcctl" sc start "Velmora Service" >/dev/null
    fi
    end=$(date +%s.%N)
    "$svcctl" sc stop "Velmora Service" >/dev/null 2>&1 || true
    echo "$start $end" | awk "{ printf \"%.3f\n\", \$2 - \$1 }"
  ' bench "$kind" "$folder"
}

compare_rounds "$rounds" installer "VelmoraInstaller" script "stock-tool script" 1.50
