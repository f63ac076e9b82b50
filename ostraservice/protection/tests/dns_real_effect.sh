#!/bin/bash
# The DNS helper's real effect, run inside `unshare -m -n`: a private /etc/resolv.conf names a
# dnsmasq in a test "internet" namespace (probe.test -> 192.0.2.1); a link named Velmora
# stands for the tunnel, with another dnsmasq behind it (probe.test -> 192.0.2.2). The
# service is protection_dns_tool, driven one step at a time; OpenVPN's part is the hook.
# Prints one line per step for the test to compare.
# Usage: dns_real_effect.sh TOOL HOOK WORKDIR (WORKDIR holds original.conf)
set -euo pipefail
TOOL=$1
HOOK=$2
W=$3
GUID='{5e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b}'
. "$(dirname "$0")/dns_far_end.sh"

cleanup() {
    far_end_cleanup
}
trap cleanup EXIT

mount --make-rprivate /
cp "$W/original.conf" "$W/resolv.conf"
mount --bind "$W/resolv.conf" /etc/resolv.conf
if [ "$(stat -c %d:%i /etc/resolv.conf)" != "$(stat -c %d:%i "$W/resolv.conf")" ]; then
    echo "no private resolv.conf"
    exit 3
fi
export JV_RESOLV_CONF=/etc/resolv.conf
ip link set lo up

far_end vinet 10.99.0 192.0.2.1
far_end Velmora 10.98.0 192.0.2.2

start_service() { coproc SERVICE { "$TOOL"; }; }
step() {
    echo "$*" >&"${SERVICE[1]}"
    local reply
    read -r reply <&"${SERVICE[0]}"
    echo "$reply"
}
probe() { echo "$1 $(getent ahostsv4 probe.test | awk 'NR==1 {print $1}')"; }
tunnel_up() {
    dev=Velmora script_type=up foreign_option_1='dhcp-option DNS 10.98.0.1' \
        "$HOOK" Velmora 1500 1500 10.98.0.2 255.255.255.0 init
}
tunnel_down() { dev=Velmora script_type=down "$HOOK" Velmora 1500 1500 init; }
compare() { cmp -s /etc/resolv.conf "$W/original.conf" && echo "$1 equal" || echo "$1 differs"; }

probe before
start_service
step register "$GUID" Velmora
step setting OverrideDnsLeakPreventionMode 4
step setting DriverInterfaceName Velmora
step start
tunnel_up
step metric
step change "$GUID"
probe changed
tunnel_down
step restore
probe restored
compare restored

# Killed while changed, then started again.
tunnel_up
echo "crash $GUID" >&"${SERVICE[1]}"
status=0
wait "$SERVICE_PID" || status=$?
echo "killed $status"
probe crashed
start_service
step start
probe restarted
tunnel_down
step restore
probe restored-after-crash
compare restored-after-crash
step quit
