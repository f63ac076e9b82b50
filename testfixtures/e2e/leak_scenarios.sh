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

source "$here/leak_counter.sh"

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

step "leak: the state's file system full while connected: the service, its block and its tunnel hold"
registry_value() { "$program/jvreg" --view 32 get "$product_key" "$1" 2>&1 | tr -d '\r' || true; }
# tunnel.sh WHAT [SECONDS]: nobody's datagrams into the client's tun (bound to it: in this one namespace
# the servers' tuns hold the same subnets) reach the servers' OpenVPN, which takes them out of
# the tunnel (their tuns' received count grows by 50 within 30 s).
cat > "$work/tunnel.sh" <<'SCRIPT'
addresses=$(ip -o -4 addr show)
servers=$(awk '$4 == "10.8.0.1/24" || $4 == "10.9.0.1/24" {print $2}' <<< "$addresses")
client=$(awk '$4 ~ /^10\.(8|9)\.0\.[0-9]+\/24$/ && $4 !~ /^10\.(8|9)\.0\.1\// {print $2; exit}' <<< "$addresses")
packets() {
  local dev total=0
  for dev in $servers; do
    # /proc/net/dev is this namespace's (/sys/class/net would be the machine's).
    total=$((total + $(awk -v d="$dev:" '$1 == d {print $3}' /proc/net/dev)))
  done
  echo $total
}
before=$(packets)
seconds=${2:-30}
setpriv --reuid 65534 --regid 65534 --clear-groups timeout $((seconds + 10)) python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, sys.argv[1].encode())
while True:
    try:
        s.sendto(b"tunnel", (sys.argv[2], 9993))
    except OSError:
        pass
    time.sleep(0.01)' "$client" "$(awk -v d="$client" '$2 == d {sub(/\.[0-9]+\/24$/, ".254", $4); print $4}' <<< "$addresses")" &
sender=$!
deadline=$((SECONDS + seconds))
while [ "$(packets)" -lt $((before + 50)) ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
kill $sender 2>/dev/null; wait $sender 2>/dev/null
echo "e2e: leak: $1: $(($(packets) - before)) packets through the tunnel ($client)"
[ "$(packets)" -ge $((before + 50)) ] || {
  echo "e2e: leak: the tunnel carries nothing: $1"; echo "$addresses"; ip route; cat /proc/net/dev; exit 1
}
SCRIPT
protocol_before=$(registry_value VpnProtocol)
switch_before=$(registry_value KillSwitchEnabled)
# The state root is the run's own tmpfs: a filler takes every page left.
cat /dev/zero > "$JV_STATE_ROOT/filler" 2>/dev/null || true
[ "$(df --output=avail "$JV_STATE_ROOT" | tail -n 1 | tr -d ' ')" = 0 ] || { echo "e2e: leak: the state's disk is not full"; df "$JV_STATE_ROOT"; false; }
openvpn_before=$(pgrep -P "$service_pid" -x openvpn)
mark disk-full
# Connected, the tunnel carries on; after OpenVPN's death the service reconnects on the full
# disk, the block holding meanwhile; once the disk has room again the tunnel still carries.
"$client" --namespace $namespace \
  run "bash $work/unchanged.sh disk-full 'the disk full while connected'" \
  run "bash $work/tunnel.sh 'the disk full while connected'" \
  run "bash $work/mark.sh disk-full-reconnect" \
  run "kill -9 $openvpn_before" \
  run "bash $work/tunnel.sh 'the disk full, kill -9 of OpenVPN and the reconnect' 120" \
  run "bash $work/unchanged.sh disk-full-reconnect 'the disk full, kill -9 of OpenVPN and the reconnect'" \
  run "kill -0 $service_pid" \
  > "$work/leak-full.out" || {
  cat "$work/leak-full.out"; pgrep -a -P "$service_pid"; df "$JV_STATE_ROOT"
  false
}
grep "e2e: leak" "$work/leak-full.out"
log_size=$(service_log | wc -c)
mark disk-space
rm -f "$JV_STATE_ROOT/filler"
bash "$work/tunnel.sh" "the disk with room again" || { pgrep -a -P "$service_pid"; false; }
unchanged disk-space "the disk with room again"
kill -0 "$service_pid" || { echo "e2e: leak: the service died on the full disk"; false; }
[ "$(registry_value VpnProtocol)" = "$protocol_before" ] && [ "$(registry_value KillSwitchEnabled)" = "$switch_before" ] ||
  { echo "e2e: leak: the stored settings changed on the full disk"; false; }
# With room again the service logs again: a request it logs shows up, and no line is cut.
"$client" --namespace $namespace \
  send '{"set_vpn_protocol":{"current_vpn_protocol":1}}' > "$work/leak-space.out" || { cat "$work/leak-space.out"; false; }
logged_again() { grep -q "ui vpn protocol:1" < <(service_log | tail -c +"$((log_size + 1))"); }
for i in $(seq 300); do logged_again && break; sleep 0.1; done
logged_again ||
  { echo "e2e: leak: the service logs nothing once the disk has room"; service_log | tail -c +"$((log_size + 1))" | tail -5; false; }
cut_lines=$(service_log | tr -d '\r' | grep -avcE '^(20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9:.]{12} \[|$|\*\*\*)' || true)
echo "e2e: leak: with room again the service logs again; lines not starting with their time: $cut_lines"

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
