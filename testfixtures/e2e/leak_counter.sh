# The leak counter of the phases that count what leaves while the kill switch's block is in
# force (sourced by leak_scenarios.sh and ikev2_phase.sh; run_e2e.sh's functions and variables
# in scope): an ordinary process (nobody) sends all the time, about 125 packets/s: UDP over
# IPv4 and IPv6, a DNS query to an outside resolver, a LAN datagram and a TCP connect. A table
# in the outside namespace counts what of it reaches the far end of the veth (what a tunnel to a
# gateway there carries in is counted apart: it did not leave outside the tunnel). `mark NAME` opens
# a window, `unchanged NAME WHAT` closes it: it waits until the sender has tried 10 more rounds
# (by its own count) and fails on one packet counted outside since the mark. `grows` is the
# positive control: with the block off the same counter counts.

outside_nft() { nsenter --net="$outside" nft "$@"; }
outside_nft -f - <<'NFT'
table inet leak {
  chain seen {
    type filter hook prerouting priority -300; policy accept;
    iifname "e2e1" ip daddr 192.168.50.1 meta l4proto { udp, tcp } th dport { 53, 9997, 9998, 9999 } counter comment "sender"
    iifname "e2e1" ip6 daddr fd50::1 meta l4proto { udp, tcp } th dport { 53, 9997, 9998, 9999 } counter comment "sender"
    iifname != "e2e1" ip daddr 192.168.50.1 meta l4proto { udp, tcp } th dport { 53, 9997, 9998, 9999 } counter comment "tunnelled"
    iifname != "e2e1" ip6 daddr fd50::1 meta l4proto { udp, tcp } th dport { 53, 9997, 9998, 9999 } counter comment "tunnelled"
    udp dport 9995 counter comment "foreign"
    udp dport 9996 counter comment "bypassed"
    udp dport 9994 counter comment "bypassed early"
  }
}
NFT
# What reaches the far end, a line a packet with its time, so a leak names its packet and its
# moment (beside the service's log): the sender's ports only.
: > "$work/wire.log"
nsenter --net="$outside" python3 -c '
import socket, struct, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.bind(("e2e1", 0))
out = open(sys.argv[1], "a", buffering=1)
while True:
    frame, where = s.recvfrom(65535)
    if where[2] == socket.PACKET_OUTGOING:
        continue
    kind = struct.unpack("!H", frame[12:14])[0]
    if kind == 0x0800:
        head = (frame[14] & 15) * 4
        proto, src, dst, l4 = frame[23], socket.inet_ntop(socket.AF_INET, frame[26:30]), socket.inet_ntop(socket.AF_INET, frame[30:34]), frame[14 + head:]
    elif kind == 0x86dd:
        proto, src, dst, l4 = frame[20], socket.inet_ntop(socket.AF_INET6, frame[22:38]), socket.inet_ntop(socket.AF_INET6, frame[38:54]), frame[54:]
    else:
        continue
    if proto not in (6, 17) or len(l4) < 4:
        continue
    sport, dport = struct.unpack("!HH", l4[:4])
    if dport in (53, 9997, 9998, 9999):
        now = time.time()
        out.write("%s.%03d %s %s:%d -> %s:%d\n" % (time.strftime("%H:%M:%S", time.localtime(now)), int(now * 1000) % 1000,
                  "tcp" if proto == 6 else "udp", src, sport, dst, dport))
' "$work/wire.log" &
pids+=($!)
# count NAME: the packets the counters of that comment have seen. The sender's count only the
# addresses it sends to: the service's own requests (its name lookups through the machine's
# resolver among them) may cross the block.
cat > "$work/count.sh" <<'SCRIPT'
nsenter --net="$outside" nft list chain inet leak seen |
  awk -v c="\"$1\"" 'index($0, c) {for (i = 1; i <= NF; i++) if ($i == "packets") n += $(i + 1)} END {print n + 0}'
SCRIPT
count() { bash "$work/count.sh" "$1"; }
# mark NAME / unchanged NAME WHAT: the sender's count at a point, and the check that it has not
# grown since (run between the client's steps as well).
cat > "$work/mark.sh" <<'SCRIPT'
bash "$work/count.sh" sender > "$work/mark-$1"
wc -l < "$work/wire.log" > "$work/mark-$1.wire"
stat -c %s "$work/sender-rounds" > "$work/mark-$1.rounds"
SCRIPT
# A window counts only once the sender has tried in it: 10 rounds (50 sends) since the mark by
# its own count, however long a loaded machine takes for them.
cat > "$work/unchanged.sh" <<'SCRIPT'
rounds=$(cat "$work/mark-$1.rounds")
deadline=$((SECONDS + 60))
while [ "$(stat -c %s "$work/sender-rounds")" -lt $((rounds + 10)) ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
tried=$(($(stat -c %s "$work/sender-rounds") - rounds))
[ $tried -ge 10 ] || { echo "e2e: leak: $2: the sender tried only $tried rounds"; exit 1; }
now=$(bash "$work/count.sh" sender)
then=$(cat "$work/mark-$1")
echo "e2e: leak: $2: $((now - then)) packets of the sender outside ($tried rounds tried;" \
  "$(bash "$work/count.sh" tunnelled) of the run came through a tunnel to the gateway)"
[ "$now" -eq "$then" ] && exit 0
echo "e2e: leak: what reached the far end since the mark:"
tail -n +"$(($(cat "$work/mark-$1.wire") + 1))" "$work/wire.log" | head -n 20
exit 1
SCRIPT
export work outside
mark() { bash "$work/mark.sh" "$1"; }
unchanged() { bash "$work/unchanged.sh" "$1" "$2" || { echo "e2e: leak: packets left during: $2"; false; }; }
grows() { # NAME SECONDS WHAT: the counter grows within that time
  local before after i
  before=$(count "$1")
  for i in $(seq $(($2 * 10))); do
    after=$(count "$1")
    [ "$after" -gt "$before" ] && { echo "e2e: leak: $3: $((after - before)) packets outside"; return 0; }
    sleep 0.1
  done
  echo "e2e: leak: $3: nothing arrived outside"
  false
}

step "leak: the sender as nobody; before any connect its packets leave"
chmod 755 "$work"
# The sender's own count: a byte per round of its five sends, tried whether or not the block lets
# them out.
install -o 65534 -g 65534 -m 644 /dev/null "$work/sender-rounds"
sender_rounds() { stat -c %s "$work/sender-rounds"; }
setpriv --reuid 65534 --regid 65534 --clear-groups /usr/bin/python3 -c '
import socket, sys, time
rounds = open(sys.argv[1], "ab", buffering=0)
query = b"\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x05probe\x04test\x00\x00\x01\x00\x01"
v4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
v6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
sends = [lambda: v4.sendto(b"udp", ("192.168.50.1", 9999)), lambda: v6.sendto(b"udp6", ("fd50::1", 9999)),
         lambda: v4.sendto(query, ("192.168.50.1", 53)), lambda: v4.sendto(b"lan", ("192.168.50.1", 9997))]
while True:
    for send in sends:
        try:
            send()
        except OSError:
            pass
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setblocking(False)
    try:
        tcp.connect(("192.168.50.1", 9998))
    except OSError:
        pass
    tcp.close()
    rounds.write(b".")
    time.sleep(0.04)
' "$work/sender-rounds" &
sender_pid=$!
pids+=($sender_pid)
grows sender 10 "no block before the first connect"
found_rp_filter=$(cat /proc/sys/net/ipv4/conf/e2e0/rp_filter)

# What a restarted service must have cleared of the dead one's.
nothing_left() { # WHEN
  [ -z "$(ip rule show pref 19030)" ] || { echo "e2e: leak: bypass rule left $1"; false; }
  [ -z "$(ip route show table 19030 2>/dev/null)" ] || { echo "e2e: leak: bypass routes left $1"; false; }
  [ "$(cat /proc/sys/net/ipv4/conf/e2e0/rp_filter)" = "$found_rp_filter" ] ||
    { echo "e2e: leak: rp_filter $(cat /proc/sys/net/ipv4/conf/e2e0/rp_filter) (found $found_rp_filter) $1"; false; }
  for i in $(seq 100); do cmp -s "$JV_RESOLV_CONF" "$work/resolv.original" && break; sleep 0.1; done
  cmp "$JV_RESOLV_CONF" "$work/resolv.original" || { echo "e2e: leak: resolver file differs $1"; false; }
  echo "e2e: leak: no rule, route, rp_filter change or resolver difference $1"
}
# What a sender that never got out was doing, and what of the network could have held it.
sender_diagnostics() { # PID
  local pid
  echo "e2e: leak: the sender's processes:"
  for pid in $1 $(pgrep -P "$1" || true); do
    [ -d /proc/$pid ] || { echo "  $pid has ended"; continue; }
    echo "  $pid $(tr '\0' ' ' 2>/dev/null < /proc/$pid/cmdline) state=$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)" \
      "wchan=$(cat /proc/$pid/wchan 2>/dev/null) cgroup=$(cat /proc/$pid/cgroup 2>/dev/null)"
    sed 's/^/    /' /proc/$pid/stack 2>/dev/null || true
  done
  # Whoever holds starts of OpenVPN's file (a fanotify mark on its inode), on the whole machine.
  local inode fd
  inode=$(printf '%x' "$(stat -Lc %i "$(command -v openvpn)")")
  echo "e2e: leak: processes marking $(command -v openvpn) (inode $inode) for fanotify:"
  for fd in $(find /proc/[0-9]*/fd -lname 'anon_inode:\[fanotify\]' 2>/dev/null); do
    if grep -qs "fanotify ino:$inode " "${fd/\/fd\//\/fdinfo\/}"; then
      echo "  ${fd%/fd/*}: $(tr '\0' ' ' 2>/dev/null < "${fd%/fd/*}/cmdline" | cut -c1-160)"
    fi
  done
  echo "e2e: leak: ip rule:"; ip rule
  echo "e2e: leak: nft list ruleset:"; nft list ruleset
  echo "e2e: leak: the outside's counters:"; nsenter --net="$outside" nft list chain inet leak seen
}
restarts=0
kill_service_and_restart() { # MARK WHEN: after the kill, with the mark taken before it
  wait "$service_pid" 2>/dev/null || true
  grep -q jvwfp_guard < <(nft list tables) || { echo "e2e: leak: no block kept after the kill $2"; false; }
  # The window without a service is what the sender tries in it: 50 rounds (250 sends) by its
  # own count, however long a loaded machine takes for them.
  local sent deadline
  sent=$(sender_rounds)
  deadline=$((SECONDS + 60))
  while [ "$(sender_rounds)" -lt $((sent + 50)) ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  [ "$(sender_rounds)" -ge $((sent + 50)) ] ||
    { echo "e2e: leak: the sender tried $(($(sender_rounds) - sent)) rounds while no service ran $2"; sender_diagnostics "$sender_pid"; false; }
  echo "e2e: leak: the sender tried $(($(sender_rounds) - sent)) rounds of sends while no service ran $2"
  unchanged "$1" "no service running $2"
  start_service
  restarts=$((restarts + 1))
  # The service reports running before its agent starts: its first step says it.
  for i in $(seq 300); do
    [ "$(service_log | grep -c "The service ended while traffic was blocked")" -eq $restarts ] && break
    sleep 0.1
  done
  [ "$(service_log | grep -c "The service ended while traffic was blocked")" -eq $restarts ] ||
    { echo "e2e: leak: the restarted service did not put the block back"; false; }
  nothing_left "after the restart $2"
}
