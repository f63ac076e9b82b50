# The IKEv2 phase of run_e2e.sh (sourced by it, JV_E2E_PHASE=ikev2, protocol 3; its functions
# and variables in scope). A gateway charon in the outside namespace on a routed network
# (198.51.100.1 behind 192.168.50.1, the run's default route), configured from the project's
# gateway files (platform/testsupport/ike-gateway.*.conf) with a certificate of the run's root,
# which the service trusts through the machine's trust store (SSL_CERT_FILE). Its name server
# 192.0.2.53 answers only what comes through the tunnel. The service gets its IKEv2 identity
# from the backend's ios-id, connects with a bypass list set, carries traffic and the gateway's
# DNS through the tunnel while the gateway's own route stays outside it, and the disconnect
# puts the resolver file, the routes and the rules back as they were.

gateway="$work/gateway"
mkdir -p "$gateway/pki" "$gateway/private" "$gateway/run"
step "IKEv2 gateway: a certificate of the run's root for 198.51.100.1, charon in the outside namespace"
(
  cd "$gateway/pki"
  cp "$pki/ca.pem" ca.crt
  printf 'subjectAltName=IP:198.51.100.1\nextendedKeyUsage=serverAuth\n' > gw.ext
  openssl req -newkey rsa:2048 -nodes -keyout ../private/gw.key -out gw.csr -subj /CN=198.51.100.1 2>/dev/null
  openssl x509 -req -in gw.csr -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -out gw.crt -days 2 \
    -extfile gw.ext 2>/dev/null
)
testsupport="$here/../../platform/testsupport"
sed "s|@PKI@|$gateway/pki|g" "$testsupport/ike-gateway.swanctl.conf" > "$gateway/swanctl.conf"
sed "s|@FOLDER@|$gateway|g" "$testsupport/ike-gateway.strongswan.conf" > "$gateway/strongswan.conf"
# The gateway's addresses behind the router; its name server answers only through the tunnel
# (what comes in on the veth for it is dropped).
nsenter --net="$outside" sh -c 'ip addr add 198.51.100.1/32 dev lo && ip addr add 192.0.2.53/32 dev lo'
nsenter --net="$outside" nft -f - <<'NFT'
table inet gateway_only {
  chain in {
    type filter hook input priority 0; policy accept;
    iifname "e2e1" ip daddr 192.0.2.53 drop
  }
}
NFT
nsenter --net="$outside" dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --bind-interfaces --keep-in-foreground \
  --user=root --listen-address=192.0.2.53 --address=/probe.test/192.0.2.3 --pid-file="$gateway/dnsmasq.pid" \
  --log-facility="$gateway/dnsmasq.log" &
pids+=($!)
# A web page behind the gateway, at its name server's address (reached only through the tunnel).
mkdir -p "$gateway/www"
echo "behind the gateway" > "$gateway/www/index.txt"
nsenter --net="$outside" python3 -m http.server --bind 192.0.2.53 --directory "$gateway/www" 8080 \
  > "$gateway/http.log" 2>&1 &
pids+=($!)
gw_swanctl() { swanctl "$@" --uri "unix://$gateway/charon.vici"; }
nsenter --net="$outside" env STRONGSWAN_CONF="$gateway/strongswan.conf" unshare -m --propagation private \
  sh -c 'mount --bind "$1" /run && exec /usr/lib/ipsec/charon' sh "$gateway/run" > "$gateway/charon.out" 2>&1 &
gateway_pid=$!
pids+=($gateway_pid)
for i in $(seq 200); do gw_swanctl --stats >/dev/null 2>&1 && break; sleep 0.05; done
gw_swanctl --load-all --file "$gateway/swanctl.conf"
for i in $(seq 100); do nsenter --net="$outside" ss -ltn | grep -q '192\.0\.2\.53:8080 ' && break; sleep 0.05; done
ip route get 198.51.100.1
[ -z "$(ip route show 198.51.100.1/32)" ] && ! ip -o addr show | grep -q ' 198\.51\.100\.' &&
  echo "e2e: the gateway is reached through the router, not on a directly connected network"
# The negative control of the tunnel's name server: outside the tunnel it does not answer.
if dig +time=1 +tries=1 +short @192.0.2.53 probe.test >/dev/null 2>&1; then
  echo "e2e: the gateway's name server answers outside the tunnel"; false
fi
echo "e2e: the gateway's name server does not answer outside the tunnel"

# The UI client's "run" steps go through /bin/sh: what they need of bash is in scripts.
# Client charons of the service: charon processes in this namespace (the gateway's is outside).
cat > "$work/client-charons.sh" <<'SCRIPT'
for pid in $(pgrep -x charon || true); do
  [ "$(readlink /proc/$pid/ns/net 2>/dev/null)" = "$net_ns" ] && echo "$pid"
done
exit 0
SCRIPT
# What the disconnect must put back: the routes and rules of both families.
cat > "$work/routing-state.sh" <<'SCRIPT'
ip -4 route show table all; ip -6 route show table all; ip -4 rule; ip -6 rule
SCRIPT
cat > "$work/ikev2-connected.sh" <<'SCRIPT'
set -u
dns_changes() { find "$JV_STATE_ROOT" -name "ostraservice*.log" -exec cat {} + 2>/dev/null |
  grep -c "HLXDnsHelper::changeDnsSettings: done"; }
packets_in() { swanctl --list-sas --uri "unix://$gateway/charon.vici" 2>/dev/null |
  sed -n 's/^ *in .*, *[0-9]* bytes, *\([0-9]*\) packets.*/\1/p' | sed -n 1p; }
echo "e2e: gateway route while connected: $(ip route get 198.51.100.1)"
ip route get 198.51.100.1 | grep -q " dev e2e0 " || { echo "e2e: the gateway route goes into the tunnel"; exit 1; }
for i in $(seq 1200); do [ "$(dns_changes)" -gt "$dns_changes_before" ] && break; sleep 0.1; done
for i in $(seq 300); do [ "$(bash "$work/resolved.sh")" = 192.0.2.3 ] && break; sleep 0.1; done
echo "e2e: probe.test while connected: $(bash "$work/resolved.sh") ($(grep nameserver "$JV_RESOLV_CONF" | tr "\n" " "))"
[ "$(bash "$work/resolved.sh")" = 192.0.2.3 ] || { cat "$JV_RESOLV_CONF"; exit 1; }
before=$(packets_in)
page=$(curl -sS --max-time 20 http://192.0.2.53:8080/index.txt) || { echo "e2e: no page through the tunnel"; exit 1; }
after=$(packets_in)
echo "e2e: the page behind the gateway: \"$page\"; the gateway received $((after - before)) packets in the tunnel for it"
[ "$page" = "behind the gateway" ] && [ $((after - before)) -ge 3 ]
SCRIPT
# After the disconnect: the routes and rules of before the connect, no client charon.
cat > "$work/ikev2-restored.sh" <<'SCRIPT'
for i in $(seq 100); do bash "$work/routing-state.sh" | cmp -s - "$work/routing.before" && break; sleep 0.1; done
bash "$work/routing-state.sh" | diff "$work/routing.before" - || exit 1
echo "e2e: routes and rules as before the connect"
for i in $(seq 100); do [ -z "$(bash "$work/client-charons.sh")" ] && break; sleep 0.1; done
[ -z "$(bash "$work/client-charons.sh")" ] && echo "e2e: no client charon left"
SCRIPT
cat > "$work/identity-stored.sh" <<'SCRIPT'
eku_match() { find "$JV_STATE_ROOT" -name "ostraservice*.log" -exec cat {} + | grep -c "Has eku match"; }
for i in $(seq 600); do [ "$(eku_match)" -gt 0 ] && break; sleep 0.1; done
grep -h "/a/ios-id" "$work/backend/requests.log" | jq -c "{path, status, client_cn}"
[ "$(eku_match)" -gt 0 ] && echo "e2e: the backend's identity is in MY with the device usage"
SCRIPT
export gateway net_ns

step "IKEv2 client: init, the backend's identity, the bypass list, connect, 4005, traffic and DNS through the tunnel, disconnect, 4004"
dns_changes_before=$(dns_change_count)
export dns_changes_before
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  wait '"site_list"' 120 \
  run 'bash "$work/identity-stored.sh"'  \
  send '{"set_bypass_apps":{"bypass_apps":["t1_'"$work"'/bypassed-python3"]}}' \
  run "$callout_record" \
  run 'bash "$work/routing-state.sh" > "$work/routing.before"' \
  send '{"connect":{"site_id":"ikev2-gw"}}' \
  wait '"state":4005' 120 \
  run 'bash "$work/ikev2-connected.sh"'  \
  run "$bypass_connected" \
  send '{"disconnect":{}}' \
  wait '"state":4004' 60 \
  run "$dns_restored" \
  run "$bypass_stopped" \
  run 'bash "$work/ikev2-restored.sh"' \
  > "$work/client-ikev2.out" || { cat "$work/client-ikev2.out"; false; }
cat "$work/client-ikev2.out"

step "IKEv2: kill -9 of the client charon while connected, the service connects again"
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"connect":{"site_id":"ikev2-gw"}}' \
  wait '"state":4005' 120 \
  run 'echo "e2e: killing the client charon $(bash "$work/client-charons.sh")"; kill -9 $(bash "$work/client-charons.sh")' \
  wait '"state":4003' 60 \
  wait '"state":4005' 120 \
  run 'bash "$work/ikev2-connected.sh"' \
  > "$work/client-ikev2-charon-kill.out" || { cat "$work/client-ikev2-charon-kill.out"; false; }
grep '"state":400[345]\|^e2e:' "$work/client-ikev2-charon-kill.out"

step "IKEv2: kill -9 of the connected service, the restart connects again, the disconnect restores everything"
kill -9 "$service_pid"
wait "$service_pid" 2>/dev/null || true
echo "e2e: client charons after the kill: $(bash "$work/client-charons.sh" | wc -l)"
start_service
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"connect":{"site_id":"ikev2-gw"}}' \
  wait '"state":4005' 120 \
  run 'bash "$work/ikev2-connected.sh"' \
  send '{"disconnect":{}}' \
  wait '"state":4004' 60 \
  run "$dns_restored" \
  run 'bash "$work/ikev2-restored.sh"' \
  > "$work/client-ikev2-restart.out" || { cat "$work/client-ikev2-restart.out"; false; }
grep '"state":400[345]\|^e2e:' "$work/client-ikev2-restart.out"
