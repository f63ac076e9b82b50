# The leak phase of run_e2e.sh (sourced by it, JV_E2E_PHASE=leak; its functions and
# variables in scope): an ordinary process (nobody) sends all the time, about 125 packets/s:
# UDP over IPv4 and IPv6, a DNS query to an outside resolver, a LAN datagram and a TCP connect.
# A table in the outside namespace counts what of it reaches the far end of the veth. While
# the kill switch's block is in force not one packet may arrive: from "connecting" to
# connected, across two protocol switches, kill -9 of the service's OpenVPN, another user's
# OpenVPN, kill -9 of the service while connected and while connecting (restarted as the
# setup's failure actions would). After each restart nothing of the dead service is left
# (redirect rule, reverse-path filter, resolver file); the user's disconnect lifts the block
# and the packets leave again.

outside_nft() { nsenter --net="$outside" nft "$@"; }
outside_nft -f - <<'NFT'
table inet leak {
  chain seen {
    type filter hook prerouting priority -300; policy accept;
    ip daddr 192.168.50.1 meta l4proto { udp, tcp } th dport { 53, 9997, 9998, 9999 } counter comment "sender"
    ip6 daddr fd50::1 meta l4proto { udp, tcp } th dport { 53, 9997, 9998, 9999 } counter comment "sender"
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
SCRIPT
cat > "$work/unchanged.sh" <<'SCRIPT'
now=$(bash "$work/count.sh" sender)
then=$(cat "$work/mark-$1")
echo "e2e: leak: $2: $((now - then)) packets of the sender outside"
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
# OpenVPN as another user, with this machine's OpenVPN program, sending to the outside.
# (A static key: no root, no tun, a ping every second.) It refuses to start when it cannot
# write its temporary folder (TMPDIR, where the run's folder is made, may be root's alone, as
# in CI): it gets one of that user's own.
openvpn --genkey secret "$work/foreign.key" 2>/dev/null
chmod 644 "$work/foreign.key"
install -d -o 65534 -g 65534 -m 700 "$work/foreign-tmp"
foreign_openvpn() { # SECONDS LOG: exec'd, so its process is the timeout's; its output in LOG
  exec setpriv --reuid 65534 --regid 65534 --clear-groups timeout "$1" "$(command -v openvpn)" --dev null --nobind \
    --proto udp --remote 192.168.50.1 9995 --secret "$work/foreign.key" --cipher AES-256-CBC --ping 1 \
    --tmp-dir "$work/foreign-tmp" --verb 3 > "$2" 2>&1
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
# leaves NAME COMMAND...: runs COMMAND until the counter NAME has seen its packets outside, for
# at most 60 s; true when they came. A loaded machine may take seconds to start a sender, so
# what must get through is waited for, not given a fixed time (a deadline, not a count of
# polls: each poll itself takes a while there).
leaves() {
  local name=$1 sender deadline
  shift
  "$@" >/dev/null 2>&1 &
  sender=$!
  deadline=$((SECONDS + 60))
  while [ "$(count "$name")" -eq 0 ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  [ "$(count "$name")" -gt 0 ] || sender_diagnostics "$sender"
  kill "$sender" 2>/dev/null || true
  wait "$sender" 2>/dev/null || true
  [ "$(count "$name")" -gt 0 ]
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

# The bypassed program started before the connect makes its UDP socket as it starts; it sends
# only once connected (told through a FIFO). Placed at its start, its socket passes by program.
mkfifo -m 0666 "$work/early.go"
setpriv --reuid 65534 --regid 65534 --clear-groups timeout 300 "$work/bypassed-python3" -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
count = int(open(sys.argv[1]).read())
sent = refused = 0
for i in range(count):
    try:
        s.sendto(b"early", ("192.168.50.1", 9994))
        sent += 1
    except OSError:
        refused += 1
print(sent, refused)' "$work/early.go" > "$work/early.out" 2>&1 &
early=$!
pids+=($early)

step "leak: connect with the kill switch on: nothing from connecting to connected"
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  wait '"site_list"' 120 \
  send '{"connect":{"site_id":"localhost"}}' \
  wait '"state":4003' 60 \
  run "bash $work/mark.sh connect" \
  wait '"state":4005' 120 \
  sleep 1000 \
  run "bash $work/unchanged.sh connect 'connecting to connected'" > "$work/leak-connect.out" ||
  { cat "$work/leak-connect.out"; false; }
grep "e2e: leak" "$work/leak-connect.out"

step "leak: while connected the bypassed app leaves outside, another user's OpenVPN does not"
mark connected
leaves bypassed setpriv --reuid 65534 --regid 65534 --clear-groups timeout 60 "$work/bypassed-python3" -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
while True:
    s.sendto(b"bypass", ("192.168.50.1", 9996))
    time.sleep(0.05)' || { echo "e2e: leak: the bypassed app's packets did not leave"; false; }
echo "e2e: leak: the bypassed app: $(count bypassed) packets outside"
echo 100 > "$work/early.go"
wait "$early" || true
for i in $(seq 100); do [ "$(count "bypassed early")" -ge 100 ] && break; sleep 0.1; done
echo "e2e: leak: the bypassed app whose socket was made before the connect: sent and refused $(cat "$work/early.out"), $(count "bypassed early") of 100 outside"
[ "$(cat "$work/early.out")" = "100 0" ] && [ "$(count "bypassed early")" -eq 100 ] ||
  { echo "e2e: leak: the bypassed app's socket made before the connect did not pass"; false; }
# It runs and sends: its log names where to and then a write the block refused (EPERM). A
# start held up on a loaded machine must not pass for a blocked one.
foreign_openvpn 63 "$work/foreign-openvpn-blocked.log" &
foreign=$!
pids+=($foreign)
deadline=$((SECONDS + 60))
until grep -q "write UDPv4 .*Operation not permitted" "$work/foreign-openvpn-blocked.log" 2>/dev/null ||
  [ $SECONDS -ge $deadline ]; do
  sleep 0.1
done
grep -q "write UDPv4 .*Operation not permitted" "$work/foreign-openvpn-blocked.log" || {
  echo "e2e: leak: another user's OpenVPN never sent"; sender_diagnostics "$foreign"
  tail -n 20 "$work/foreign-openvpn-blocked.log"; false
}
kill "$foreign" 2>/dev/null || true
wait "$foreign" 2>/dev/null || true
echo "e2e: leak: another user's OpenVPN: $(grep -c "Operation not permitted" "$work/foreign-openvpn-blocked.log") writes refused"
[ "$(count foreign)" -eq 0 ] || { echo "e2e: leak: another user's OpenVPN passed: $(count foreign) packets"; false; }
unchanged connected "connected"

step "leak: protocol switch to TCP and back, kill -9 of OpenVPN"
mark switch
"$client" --namespace $namespace \
  send '{"set_vpn_protocol":{"current_vpn_protocol":4}}' \
  wait '"state":4005' 120 \
  run "echo 'e2e: leak: over TCP:'; ip -o -4 addr show | grep -E 'inet 10\\.9\\.0\\.'" \
  send '{"set_vpn_protocol":{"current_vpn_protocol":1}}' \
  wait '"state":4005' 120 \
  run "bash $work/unchanged.sh switch 'two protocol switches'" \
  run "bash $work/mark.sh openvpn-kill" \
  run "kill -9 \$(pgrep -P $service_pid -x openvpn)" \
  wait '"state":4005' 120 \
  run "bash $work/unchanged.sh openvpn-kill 'kill -9 of OpenVPN and the reconnect'" > "$work/leak-switch.out" ||
  { cat "$work/leak-switch.out"; false; }
grep "e2e: leak" "$work/leak-switch.out"

step "leak: kill -9 of the connected service, the restart, a connect"
mark service-kill-connected
kill -9 "$service_pid"
kill_service_and_restart service-kill-connected "(killed while connected)"
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"connect":{"site_id":"localhost"}}' \
  wait '"state":4005' 120 \
  run "bash $work/unchanged.sh service-kill-connected 'kill -9 of the connected service to the reconnect'" \
  > "$work/leak-kill1.out" || { cat "$work/leak-kill1.out"; false; }
grep "e2e: leak" "$work/leak-kill1.out"

step "leak: kill -9 of the service while connecting, the restart"
"$client" --namespace $namespace \
  send '{"disconnect":{}}' \
  wait '"state":4004' 60 \
  send '{"connect":{"site_id":"localhost"}}' \
  wait '"state":4003' 60 \
  run "bash $work/mark.sh service-kill-connecting" \
  run "kill -9 $service_pid" > "$work/leak-kill2.out" || { cat "$work/leak-kill2.out"; false; }
kill_service_and_restart service-kill-connecting "(killed while connecting)"
unchanged service-kill-connecting "kill -9 while connecting to the restart"

step "leak: the user's disconnect lifts the block: the packets leave again, nothing left behind"
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"disconnect":{}}' \
  sleep 1000 > "$work/leak-off.out" || { cat "$work/leak-off.out"; false; }
grows sender 10 "after the user's disconnect"
! grep -q jvwfp_guard < <(nft list tables) || { echo "e2e: leak: the block kept after the disconnect"; false; }
nothing_left "after the disconnect"
leaves foreign foreign_openvpn 60 "$work/foreign-openvpn.log" || {
  echo "e2e: leak: the foreign OpenVPN sends nothing even unblocked; its log's end:"
  tail -n 20 "$work/foreign-openvpn.log"
  false
}
echo "e2e: leak: another user's OpenVPN unblocked: $(count foreign) packets outside"
