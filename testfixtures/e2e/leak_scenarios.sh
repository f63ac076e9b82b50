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
