# Sourced by the DNS effect scripts (W: their working folder). far_end LINK PREFIX ANSWER: a
# namespace behind a veth pair, LINK here with PREFIX.2, LINK-far there with PREFIX.1 and a
# dnsmasq answering *.probe.test with ANSWER and logging the queries to W/LINK.log.
# far_end_cleanup ends the dnsmasqs and the namespaces' holders.
far_pids=()

far_end() {
    local link=$1 prefix=$2 answer=$3
    unshare -n sleep 600 &
    local pid=$!
    far_pids+=("$pid")
    while [ "$(readlink /proc/$pid/ns/net)" = "$(readlink /proc/self/ns/net)" ]; do sleep 0.01; done
    ip link add "$link" type veth peer name "$link-far" netns "$pid"
    ip addr add "$prefix.2/24" dev "$link"
    ip link set "$link" up
    nsenter --net=/proc/$pid/ns/net ip link set lo up
    nsenter --net=/proc/$pid/ns/net ip addr add "$prefix.1/24" dev "$link-far"
    nsenter --net=/proc/$pid/ns/net ip link set "$link-far" up
    nsenter --net=/proc/$pid/ns/net dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --bind-interfaces \
        --listen-address="$prefix.1" --address="/probe.test/$answer" --pid-file="$W/$link.pid" --user=root \
        --log-queries --log-facility="$W/$link.log"
}

far_end_cleanup() {
    for file in "$W"/*.pid; do
        [ -f "$file" ] && kill "$(cat "$file")" 2>/dev/null || true
    done
    for pid in "${far_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
