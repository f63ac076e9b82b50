#!/bin/bash
# The DNS helper's real effect where resolv.conf is systemd-resolved's stub, run inside
# `unshare -m -n`: the unpacked systemd-resolved on a private system bus
# (platform/testsupport/private_resolved.sh), a link vinet to a
# test "internet" (its dnsmasq answers *.probe.test with 192.0.2.1) configured on resolved as a
# network manager would, and a link Velmora standing for the tunnel (its dnsmasq answers
# 192.0.2.2). Queries go through the stub with dig. The service is protection_dns_tool, driven
# one step at a time; OpenVPN's part is the hook. Prints one line per step for the test.
# Usage: dns_resolved_effect.sh TOOL HOOK RESOLVED_ROOT WORKDIR
set -euo pipefail
TOOL=$1
HOOK=$2
R=$3
W=$4
GUID='{5e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b}'
. "$(dirname "$0")/dns_far_end.sh"
pids=()  # the private resolved's processes (private_resolved.sh)

cleanup() {
    far_end_cleanup
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

mount --make-rprivate /
. "$(dirname "$0")/../../../platform/testsupport/private_resolved.sh"
start_private_resolved "$R" "$W"
ln -s /run/systemd/resolve/stub-resolv.conf "$W/resolv.conf"
export JV_RESOLV_CONF="$W/resolv.conf"
ip link set lo up

far_end vinet 10.99.0 192.0.2.1
far_end Velmora 10.98.0 192.0.2.2

# vinet as a desktop's network manager leaves it: its server and a search domain.
await_resolved_link vinet
await_resolved_link Velmora
resolvectl dns vinet 10.99.0.1
resolvectl domain vinet lan.test

start_service() { coproc SERVICE { "$TOOL"; }; }
step() {
    echo "$*" >&"${SERVICE[1]}"
    local reply
    read -r reply <&"${SERVICE[0]}"
    echo "$reply"
}
# A name of its own per probe, so no cache answers it; which server saw it.
probe() {
    local name="$1.probe.test" seen=""
    local answer
    answer=$(dig +short +time=3 +tries=2 @127.0.0.53 "$name" A | head -n 1)
    for link in vinet Velmora; do grep -q " $name " "$W/$link.log" 2>/dev/null && seen="$seen $link"; done
    echo "$1 $answer asked:${seen:- none}"
}
# What resolved holds for the links, and whether the service's record of its changes is there.
links() {
    local out="$1" link
    shift
    for link in "${@:-vinet}"; do
        for what in default-route dns domain; do
            out="$out $what-$link=$(resolvectl "$what" "$link" | sed 's/^[^)]*): *//' | tr ' ' ',')"
        done
    done
    [ -e "$JV_STATE_ROOT/Network/resolved.links" ] && out="$out record:held" || out="$out record:none"
    echo "$out"
}
tunnel_up() {
    dev=Velmora script_type=up foreign_option_1='dhcp-option DNS 10.98.0.1' \
        "$HOOK" Velmora 1500 1500 10.98.0.2 255.255.255.0 init
}
tunnel_down() { dev=Velmora script_type=down "$HOOK" Velmora 1500 1500 init; }

probe before
links before vinet Velmora
start_service
step register "$GUID" Velmora
step setting OverrideDnsLeakPreventionMode 4
step setting DriverInterfaceName Velmora
step start
tunnel_up
step metric
step change "$GUID"
probe changed
links changed vinet Velmora
tunnel_down
step restore
probe restored
links restored vinet Velmora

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
links restored-after-crash vinet Velmora
step quit

# Killed while changed, and the tunnel's link gone before the next start (as when OpenVPN ends
# with the service): the LAN link still comes back as it was.
start_service
step start
tunnel_up
echo "crash $GUID" >&"${SERVICE[1]}"
status=0
wait "$SERVICE_PID" || status=$?
echo "killed $status"
links crashed
ip link del Velmora
start_service
step start
step restore
probe restored-without-tunnel
links restored-without-tunnel
step quit
