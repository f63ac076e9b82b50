# The IKEv2 phase of run_e2e.sh (sourced by it, JV_E2E_PHASE=ikev2, protocol 3; its functions
# and variables in scope). A gateway charon in the outside namespace on a routed network
# (198.51.100.1 behind 192.168.50.1, the run's default route), configured from the project's
# gateway files (platform/testsupport/ike-gateway.*.conf) with a certificate of the run's root,
# which the service trusts through the machine's trust store (SSL_CERT_FILE). Its name server
# 192.0.2.53 answers only what comes through the tunnel. The service gets its IKEv2 identity
# from the backend's ios-id, connects with a bypass list set, carries traffic and the gateway's
# DNS through the tunnel while the gateway's own route stays outside it, and the disconnect
# puts the resolver file, the routes and the rules back as they were. The kill switch is on all
# through, and the leak counter (leak_counter.sh) counts an ordinary process's packets on the
# outside link over each window: connecting, a kill -9 of the client charon until reconnected,
# a kill -9 of the service and its restart until reconnected, a switch to OpenVPN over UDP (a
# server at the gateway's address) and back; not one may leave. Before the first connect and
# after each disconnect the same counter counts them.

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

# OpenVPN over UDP at the gateway's address for the protocol switches, with a certificate that
# names that address as the service checks it (the site's host name). It pushes the route the
# service's route check asks for.
(
  cd "$gateway/pki"
  printf 'subjectAltName=DNS:198.51.100.1,IP:198.51.100.1\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > ovpn.ext
  openssl req -newkey rsa:2048 -nodes -keyout ../private/ovpn.key -out ovpn.csr -subj /CN=198.51.100.1 2>/dev/null
  openssl x509 -req -in ovpn.csr -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -out ovpn.crt -days 2 \
    -extfile ovpn.ext 2>/dev/null
)
nsenter --net="$outside" openvpn --server 10.10.0.0 255.255.255.0 --topology subnet --dev tun --proto udp4 --port 1194 \
  --local 198.51.100.1 --push "route 10.77.0.0 255.255.255.0" --ca "$pki/ca.pem" --cert "$gateway/pki/ovpn.crt" \
  --key "$gateway/private/ovpn.key" --dh none --verb 3 --data-ciphers AES-256-GCM:AES-128-GCM:AES-128-CBC \
  --log "$gateway/openvpn.log" &
pids+=($!)
waitfor "$gateway/openvpn.log" "Initialization Sequence Completed" 30

source "$here/leak_counter.sh"

# The UI client's "run" steps go through /bin/sh: what they need of bash is in scripts.
# Client charons of the service: charon processes in this namespace (the gateway's is outside).
cat > "$work/client-charons.sh" <<'SCRIPT'
for pid in $(pgrep -x charon || true); do
  [ "$(readlink /proc/$pid/ns/net 2>/dev/null)" = "$net_ns" ] && echo "$pid"
done
exit 0
SCRIPT
# What the disconnect must put back: the routes and rules of both families. The OpenVPN
# adapter the protocol switch makes stays, as an installed adapter does: the kernel's own
# link-local and multicast entries of that link are left out.
cat > "$work/routing-state.sh" <<'SCRIPT'
{ ip -4 route show table all; ip -6 route show table all; ip -4 rule; ip -6 rule; } |
  grep -v ' dev jvtun[0-9a-f]* .*proto kernel'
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

step "IKEv2 client: init, the backend's identity, the bypass list, connect (counted), 4005, traffic and DNS through the tunnel, disconnect, 4004"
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
  wait '"state":4003' 60 \
  run "bash $work/mark.sh ikev2-connect" \
  wait '"state":4005' 120 \
  run "bash $work/unchanged.sh ikev2-connect 'IKEv2 connecting to connected'" \
  run 'bash "$work/ikev2-connected.sh"'  \
  run "$bypass_connected" \
  send '{"disconnect":{}}' \
  wait '"state":4004' 60 \
  run "$dns_restored" \
  run "$bypass_stopped" \
  run 'bash "$work/ikev2-restored.sh"' \
  > "$work/client-ikev2.out" || { cat "$work/client-ikev2.out"; false; }
cat "$work/client-ikev2.out"
grows sender 10 "after the IKEv2 disconnect"

step "IKEv2: kill -9 of the client charon while connected, the service connects again (counted)"
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"connect":{"site_id":"ikev2-gw"}}' \
  wait '"state":4005' 120 \
  run "bash $work/mark.sh charon-kill" \
  run 'echo "e2e: killing the client charon $(bash "$work/client-charons.sh")"; kill -9 $(bash "$work/client-charons.sh")' \
  wait '"state":4003' 60 \
  wait '"state":4005' 120 \
  run "bash $work/unchanged.sh charon-kill 'kill -9 of the client charon to the reconnect'" \
  run 'bash "$work/ikev2-connected.sh"' \
  > "$work/client-ikev2-charon-kill.out" || { cat "$work/client-ikev2-charon-kill.out"; false; }
grep '"state":400[345]\|^e2e:' "$work/client-ikev2-charon-kill.out"

step "IKEv2: kill -9 of the connected service, the restart connects again (counted)"
mark ikev2-service-kill
kill -9 "$service_pid"
kill_service_and_restart ikev2-service-kill "(IKEv2, killed while connected)"
echo "e2e: client charons after the kill: $(bash "$work/client-charons.sh" | wc -l)"
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"connect":{"site_id":"ikev2-gw"}}' \
  wait '"state":4005' 120 \
  run "bash $work/unchanged.sh ikev2-service-kill 'kill -9 of the IKEv2 service to the reconnect'" \
  run 'bash "$work/ikev2-connected.sh"' \
  > "$work/client-ikev2-restart.out" || { cat "$work/client-ikev2-restart.out"; false; }
grep '"state":400[345]\|^e2e:' "$work/client-ikev2-restart.out"

step "IKEv2: switch to OpenVPN over UDP and back (counted), disconnect, everything restored"
# No "init" first: its answer would be the 4005 of now, not the switch's.
"$client" --namespace $namespace \
  run "bash $work/mark.sh to-openvpn" \
  send '{"set_vpn_protocol":{"current_vpn_protocol":1}}' \
  wait '"state":4005' 120 \
  run "bash $work/unchanged.sh to-openvpn 'switch IKEv2 to OpenVPN UDP'" \
  run "echo 'e2e: over OpenVPN:'; ip -o -4 addr show | grep -E 'inet 10\\.10\\.0\\.'" \
  run "bash $work/mark.sh to-ikev2" \
  send '{"set_vpn_protocol":{"current_vpn_protocol":3}}' \
  wait '"state":4005' 120 \
  run "bash $work/unchanged.sh to-ikev2 'switch OpenVPN UDP to IKEv2'" \
  run 'bash "$work/ikev2-connected.sh"' \
  send '{"disconnect":{}}' \
  wait '"state":4004' 60 \
  run "$dns_restored" \
  run 'bash "$work/ikev2-restored.sh"' \
  > "$work/client-ikev2-switch.out" || { cat "$work/client-ikev2-switch.out"; false; }
grep '"state":400[345]\|^e2e:' "$work/client-ikev2-switch.out"
grows sender 10 "after the last disconnect"
! grep -q jvwfp_guard < <(nft list tables) || { echo "e2e: leak: the block kept after the disconnect"; false; }
nothing_left "after the disconnect"

step "benchmark: a bare charon initiating the same connection to the gateway, in the same namespace"
# The same connection as the service's dialling layer loads it (platform/src/Ras.cpp): the same
# plugins, proposals, virtual addresses and EAP-TLS, with a client certificate of the run's root,
# from a charon of its own in a mount namespace of its own. Timed: charon's start until its
# socket answers, and `swanctl --initiate` until the IKE and CHILD SAs are up.
bare="$work/bare-ike"
mkdir -p "$bare/run" "$bare/private"
(
  cd "$bare"
  printf 'extendedKeyUsage=clientAuth\n' > client.ext
  # swanctl loads private keys from the folder beside its configuration file.
  openssl req -newkey rsa:2048 -nodes -keyout private/client.key -out client.csr -subj /CN=bench-ike 2>/dev/null
  openssl x509 -req -in client.csr -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -out client.crt -days 2 \
    -extfile client.ext 2>/dev/null
)
cat > "$bare/strongswan.conf" <<CONF
charon {
  load = random nonce openssl pem pkcs1 pkcs8 x509 revocation constraints pubkey gcm aes sha2 hmac kdf kernel-libipsec kernel-netlink socket-default vici eap-tls eap-identity attr resolve
  install_virtual_ip = yes
  install_routes = no
  plugins {
    vici { socket = unix://$bare/charon.vici }
    resolve { file = $bare/resolv.conf
      resolvconf { path = $bare/no-resolvconf }
    }
  }
}
CONF
cat > "$bare/swanctl.conf" <<CONF
connections {
  bench {
    version = 2
    remote_addrs = 198.51.100.1
    vips = 0.0.0.0, ::
    proposals = aes256gcm16-prfsha256-ecp256, aes128gcm16-prfsha256-ecp256
    send_certreq = yes
    keyingtries = 1
    local {
      auth = eap-tls
      certs = $bare/client.crt
      eap_id = %any
    }
    remote {
      auth = pubkey
      id = 198.51.100.1
    }
    children {
      bench {
        remote_ts = 0.0.0.0/0, ::/0
        esp_proposals = aes256gcm16, aes128gcm16
      }
    }
  }
}
authorities {
  root {
    cacert = $pki/ca.pem
  }
}
CONF
bare_swanctl() { swanctl "$@" --uri "unix://$bare/charon.vici"; }
start=$(date +%s%N)
env STRONGSWAN_CONF="$bare/strongswan.conf" unshare -m --propagation private \
  sh -c 'mount --bind "$1" /run && exec /usr/lib/ipsec/charon' sh "$bare/run" > "$bare/charon.out" 2>&1 &
bare_pid=$!
pids+=($bare_pid)
for i in $(seq 400); do bare_swanctl --stats >/dev/null 2>&1 && break; sleep 0.005; done
charon_start_ms=$((($(date +%s%N) - start) / 1000000))
bare_swanctl --load-all --file "$bare/swanctl.conf" > "$bare/load.out" 2>&1 || { cat "$bare/load.out"; false; }
start=$(date +%s%N)
bare_swanctl --initiate --ike bench --child bench > "$bare/initiate.out" 2>&1 || { cat "$bare/initiate.out"; false; }
initiate_ms=$((($(date +%s%N) - start) / 1000000))
bare_swanctl --terminate --ike bench > /dev/null 2>&1 || true
kill "$bare_pid"
wait "$bare_pid" 2>/dev/null || true
service_first_ms=$(sed -n 's/^waited: \([0-9]*\) ms for "state":4005$/\1/p' "$work/client-ikev2.out" | sed -n 1p)
service_ms=$(sed -n 's/^waited: \([0-9]*\) ms for "state":4005$/\1/p' "$work/client-ikev2-charon-kill.out" | sed -n 1p)
echo "e2e: benchmark: IKEv2 connect to 4005 through the service ${service_ms} ms (the run's first: ${service_first_ms} ms)," \
  "bare swanctl --initiate ${initiate_ms} ms, charon's start ${charon_start_ms} ms," \
  "difference $((service_ms - initiate_ms)) ms"
