#!/usr/bin/env bash
# The end-to-end connect run: the real jvvpnservice with its real backend client against the
# test backend, two Debian openvpn servers and a UI client, in a network namespace and a
# state root of their own. A test fixture, never installed.
#
#   run_e2e.sh BIN CLIENT [PROTOCOL]
#     BIN       folder with jvvpnservice, svcctl, jvreg (and jvdnshook), x64/drivelift64 and
#               driver-x64/ as installed
#     CLIENT    the e2e_ipc_client program (its customization file beside it)
#     PROTOCOL  1 (OpenVPN over UDP, the default) or 4 (OpenVPN TCP-only)
#
# JV_E2E_PHASE=credentials runs only the backend client's credentials and a site flag;
# JV_E2E_PHASE=sdk runs the service in the default namespace (the one the SDK uses; the state
# root and the network namespace are still the run's own) and JV_E2E_SDK_PROBE (the SDK's
# test client) as nobody: the site list, Connected, then Disconnected through the SDK.
# JV_E2E_PHASE=gui runs the service as the sdk phase does and JV_E2E_GUI_TEST (the GUI's test
# program: the real controller, SDK and QML window) under Xvfb with trayer, from a folder in
# AllowedClientPaths; the backend's configuration names a second site and the protection log,
# and its protection-log reply is scripted.
# JV_E2E_PHASE=leak moves the veth's far end into an "outside" namespace (the backend's api
# answers there too), turns the kill switch on and counts, on that end, the packets of an
# ordinary process sending all the time (leak_scenarios.sh): none may leave while the block
# is in force, across a connect, protocol switches, kill -9 of OpenVPN and of the service.
# JV_E2E_PHASE=ikev2 (ikev2_phase.sh, protocol 3) puts the veth's far end into an "outside"
# namespace as the leak phase does, with a gateway charon there on a routed network, and connects
# through the service over IKEv2 with the backend's identity and a bypass list set, the kill
# switch on and the leak phase's counter over its windows.
# JV_E2E_PHASE=install (install_cycle.sh) installs the build JV_E2E_BUILD into the fresh state
# root through the installer framework's stand-in (testfixtures/framework/, its event program
# JV_E2E_FRAMEWORK_EVENT), checks the installation, connects through the installed service,
# kills it, runs the real uninstaller and compares the state with a snapshot of before.
# JV_E2E_RESOLVED=1 (or a machine whose resolv.conf is systemd-resolved's stub) resolves
# through a private systemd-resolved's stub (the connect phases only; exit 77 when asked for
# and /opt/jv-test/systemd-resolved is missing).
# JV_E2E_KEEP=1 keeps the run's folder after a pass too (a failed run always keeps it).
#
# Prints each step ("e2e: ..."), the client's notifications, the client tun with its pushed
# address, the checks of the backend's and the server's logs, and "e2e: passed". A failing
# step names itself; whatever the run started is ended on every path.
set -euo pipefail
# Under pipefail `cmd | grep -q` and `cmd | head` fail now and then: bash writes echo's output
# a line at a time, grep -q or head leaves at the first match, and the next write ends the
# writer with SIGPIPE. Checks here and in the sourced phases read a here-string or a process
# substitution instead, and take the first line with sed.

# Where the machine's resolv.conf is systemd-resolved's stub (or JV_E2E_RESOLVED=1 asks for
# it), the run's name resolution goes through a private resolved's stub the same way
# (platform/testsupport/private_resolved.sh; the connect phases only, resolved unpacked by
# scripts/setup.sh): that needs a mount namespace as well.
resolved_root=/opt/jv-test/systemd-resolved
through_stub=
if [ -z "${JV_E2E_PHASE:-}" ] &&
  { [ "${JV_E2E_RESOLVED:-}" = 1 ] || realpath /etc/resolv.conf 2>/dev/null | grep -q '^/run/systemd/resolve/'; }; then
  if [ -x "$resolved_root/lib/systemd/systemd-resolved" ]; then
    through_stub=1
  elif [ "${JV_E2E_RESOLVED:-}" = 1 ]; then
    echo "e2e: skipped: systemd-resolved is not unpacked in $resolved_root: run scripts/setup.sh"
    exit 77
  else
    echo "e2e: the machine uses systemd-resolved's stub, but $resolved_root is missing (scripts/setup.sh): the run uses a resolver file"
  fi
fi
# The leak phase also fills the state root's own small file system (a tmpfs of its mount namespace).
own_mounts=$through_stub
[ "${JV_E2E_PHASE:-}" = leak ] && own_mounts=1
if [ -z "${JV_E2E_IN_NAMESPACE:-}" ]; then
  JV_E2E_IN_NAMESPACE=1 exec unshare -n ${own_mounts:+-m} "$BASH" "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
client_program=$2
protocol=${3:-1}
api_port=8443
# The run's update server and telemetry endpoint (fixed ports: the run has its own namespace).
update_port=8088
update_channel=velmora-e2e
product_version=2.69.35.0
namespace=e2e
product_key='HKLM\SOFTWARE\Corvalt\NS\e2e\Velmora'
if [ "${JV_E2E_PHASE:-}" = sdk ] || [ "${JV_E2E_PHASE:-}" = gui ] || [ "${JV_E2E_PHASE:-}" = install ]; then
  namespace=default
  product_key='HKLM\SOFTWARE\Corvalt\Velmora'
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/jve2e.XXXXXX")
chmod 755 "$work"
export JV_STATE_ROOT="$work/state"
export JV_RESOLV_CONF="$work/resolv.conf"  # the DNS stand-in never touches the machine's file
# The machine's name server before the tunnel: a dnsmasq on 127.0.0.2 (probe.test = 192.0.2.1).
printf 'nameserver 127.0.0.2\noptions timeout:1 attempts:2\n' > "$JV_RESOLV_CONF"
cp "$JV_RESOLV_CONF" "$work/resolv.original"
mkdir -p "$JV_STATE_ROOT"
[ "${JV_E2E_PHASE:-}" = leak ] && mount -t tmpfs -o size=96m jve2e-state "$JV_STATE_ROOT"
chmod 755 "$JV_STATE_ROOT"  # the SDK's client runs as nobody: it reads the registry and channel folders there

current="start"
step() { current="$*"; echo "e2e: $*"; }
pids=()
cleanup() {
  local rc=$?
  [ $rc -ne 0 ] && echo "e2e: FAILED at step: $current (logs in $work)"
  if [ -n "${service_pid:-}" ] && kill -0 "$service_pid" 2>/dev/null; then
    "$program/svcctl" $namespace stop >/dev/null 2>&1 || kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  # The GUI phase restarts the service through svcctl: that process is no child of this shell.
  if [ "${JV_E2E_PHASE:-}" = gui ] && [ -x "${program:-}/svcctl" ]; then
    "$program/svcctl" $namespace stop >/dev/null 2>&1 || true
  fi
  # The installed service and whatever runs from the run's own application folder (its path is
  # this run's temporary folder): none of it is a child of this shell.
  if [ "${JV_E2E_PHASE:-}" = install ] && [ -n "${folder_pattern:-}" ]; then
    "$program/svcctl" sc stop "Velmora Service" >/dev/null 2>&1 || true
    for pid in $(pgrep -f "$folder_pattern" || true); do kill -9 "$pid" 2>/dev/null || true; done
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # A passed run's folder (about 100 MB: copied programs, logs) goes; a failed one stays to read.
  # The leak phase's state root is a tmpfs that ends with the run: a failed run's is kept.
  if [ $rc -ne 0 ] && [ "${JV_E2E_PHASE:-}" = leak ]; then
    rm -f "$JV_STATE_ROOT/filler"
    cp -a "$JV_STATE_ROOT" "$work/state-kept" 2>/dev/null || true
  fi
  [ $rc -eq 0 ] && [ -z "${JV_E2E_KEEP:-}" ] && { umount "$JV_STATE_ROOT" 2>/dev/null || true; rm -rf "$work"; }
  exit $rc
}
trap cleanup EXIT

waitfor() { # file text [seconds]
  local i
  for i in $(seq $((${3:-60} * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "e2e: timeout waiting for '$2' in $1"
  return 1
}

step "network: lo up, veth e2e0 192.168.50.2/24 with the default route"
ip link set lo up
ip link add e2e0 type veth peer name e2e1
ip addr add 192.168.50.2/24 dev e2e0
ip link set e2e0 up
ip link set e2e1 up
ip route add default via 192.168.50.1 dev e2e0
outside_phase=
if [ "${JV_E2E_PHASE:-}" = leak ] || [ "${JV_E2E_PHASE:-}" = ikev2 ]; then outside_phase=1; fi
if [ -n "$outside_phase" ]; then
  # The far end in a namespace of its own: what reaches it has left the machine.
  unshare -n sleep infinity &
  outside_pid=$!
  pids+=($outside_pid)
  outside=/proc/$outside_pid/ns/net
  for i in $(seq 100); do [ "$(readlink $outside)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.05; done
  ip link set e2e1 netns $outside_pid
  nsenter --net=$outside sh -c 'ip link set lo up && ip addr add 192.168.50.1/24 dev e2e1 &&
    ip -6 addr add fd50::1/64 dev e2e1 nodad && ip link set e2e1 up'
  ip -6 addr add fd50::2/64 dev e2e0 nodad
  echo "e2e: the outside namespace holds 192.168.50.1 and fd50::1 at the far end of the veth"
fi
echo "e2e: the kill switch's filters and the DNS rewrite (the run's own resolver file) stay in this namespace"
echo "e2e: in one namespace the gateway answers locally: the run checks where requests go, not the tunnel path"

[ -z "$through_stub" ] && step "name servers: 127.0.0.2 answers probe.test with 192.0.2.1 (the tunnel's comes with the servers)"
name_server() { # listen-address answer
  dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --bind-interfaces --keep-in-foreground --user=root \
    --listen-address="$1" --address="/probe.test/$2" --pid-file="$work/dnsmasq-$1.pid" --log-facility="$work/dnsmasq-$1.log" &
  pids+=($!)
}
if [ -n "$through_stub" ]; then
  step "name servers through systemd-resolved, as on this machine: a private one on its own bus, its stub the run's resolver; lan0's server 10.96.0.1 answers probe.test with 192.0.2.1 (the tunnel's comes with the servers)"
  . "$here/../../platform/testsupport/private_resolved.sh"
  start_private_resolved "$resolved_root" "$work"
  # The LAN's name server behind a veth pair, as a desktop's network manager gives it to resolved.
  unshare -n sleep infinity &
  lan_pid=$!
  pids+=($lan_pid)
  for i in $(seq 100); do [ "$(readlink /proc/$lan_pid/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.05; done
  ip link add lan0 type veth peer name lan1 netns $lan_pid
  ip addr add 10.96.0.2/24 dev lan0
  ip link set lan0 up
  nsenter --net=/proc/$lan_pid/ns/net sh -c 'ip link set lo up && ip addr add 10.96.0.1/24 dev lan1 && ip link set lan1 up'
  nsenter --net=/proc/$lan_pid/ns/net dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --bind-interfaces \
    --keep-in-foreground --user=root --listen-address=10.96.0.1 --address=/probe.test/192.0.2.1 \
    --pid-file="$work/dnsmasq-lan.pid" --log-facility="$work/dnsmasq-lan.log" &
  pids+=($!)
  await_resolved_link lan0
  resolvectl dns lan0 10.96.0.1
  rm -f "$JV_RESOLV_CONF"
  ln -s /run/systemd/resolve/stub-resolv.conf "$JV_RESOLV_CONF"
  for i in $(seq 100); do [ -s "$JV_RESOLV_CONF" ] && break; sleep 0.05; done
  cp "$JV_RESOLV_CONF" "$work/resolv.original"
else
  name_server 127.0.0.2 192.0.2.1
fi
# What the run's resolver file resolves probe.test to: getent in a mount namespace of its own
# with that file as /etc/resolv.conf (the machine's file stays as it is).
cat > "$work/resolved.sh" <<'SCRIPT'
unshare -m bash -c 'mount --bind "$JV_RESOLV_CONF" /etc/resolv.conf && getent ahostsv4 probe.test' |
  awk 'NR==1 {print $1}'
SCRIPT
resolved() { bash "$work/resolved.sh"; }
for i in $(seq 100); do [ "$(resolved)" = 192.0.2.1 ] && break; sleep 0.1; done
echo "e2e: probe.test before the tunnel: $(resolved)"
[ "$(resolved)" = 192.0.2.1 ]

step "PKI: one root for the backend, the VPN servers and the device certificates"
pki="$work/pki"
mkdir -p "$pki"
(
  cd "$pki"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=E2E Root' 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,IP:10.8.0.1,IP:192.168.50.1\n' > backend.ext
  openssl req -newkey rsa:2048 -nodes -keyout backend.key -out backend.csr -subj '/CN=127.0.0.1' 2>/dev/null
  openssl x509 -req -in backend.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out backend.pem -days 2 \
    -extfile backend.ext 2>/dev/null
  printf 'subjectAltName=DNS:localhost\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > vpn.ext
  openssl req -newkey rsa:2048 -nodes -keyout vpn.key -out vpn.csr -subj '/CN=localhost' 2>/dev/null
  openssl x509 -req -in vpn.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out vpn.pem -days 2 \
    -extfile vpn.ext 2>/dev/null
  # The stock client of the benchmark (its own certificate of the same root).
  printf 'extendedKeyUsage=clientAuth\n' > bench.ext
  openssl req -newkey rsa:2048 -nodes -keyout bench.key -out bench.csr -subj '/CN=bench-client' 2>/dev/null
  openssl x509 -req -in bench.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out bench.pem -days 2 \
    -extfile bench.ext 2>/dev/null
  # The telemetry endpoint's certificate (its leaf pinned, as the data pipeline checks it).
  printf 'subjectAltName=IP:127.0.0.1\n' > telemetry.ext
  openssl req -newkey rsa:2048 -nodes -keyout telemetry.key -out telemetry.csr -subj '/CN=127.0.0.1' 2>/dev/null
  openssl x509 -req -in telemetry.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out telemetry.pem -days 2 \
    -extfile telemetry.ext 2>/dev/null
  # The update packages' root (the run's kyt_x1.crt) and the signer it certifies; the maker's
  # code-signing root and certificate, which the machine trusts (its Root store, the key pinned).
  ec_key() { openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "$@" 2>/dev/null; }
  printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n' > root.ext
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n' > signer.ext
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > maker.ext
  for spec in "kyt-root:/CN=E2E Package Root" "code-root:/CN=E2E Code Signing Root"; do
    ec_key -x509 -days 2 -subj "${spec#*:}" -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign -keyout "${spec%%:*}.key" -out "${spec%%:*}.pem"
  done
  for spec in "kyt-signer:kyt-root:signer:/CN=E2E Package Signer" "maker:code-root:maker:/O=Corvalt/CN=Corvalt Corporation"; do
    IFS=: read -r name issuer ext subject <<< "$spec"
    ec_key -subj "$subject" -keyout "$name.key" -out "$name.csr"
    openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial -days 2 \
      -extfile "$ext.ext" -out "$name.pem" 2>/dev/null
  done
)
# The machine's trust in the maker's code signing (on Windows its root ships with the system).
for store in Root:code-root TrustedPublisher:maker; do
  install -D -m 644 "$pki/${store#*:}.pem" "$JV_STATE_ROOT/Certificates/LocalMachine/${store%%:*}/${store#*:}.pem"
done

step "program folder: the service with a customization naming the backend and the root"
program="$work/program"
mkdir -p "$program" "$work/client"
# Installed programs look for the project's libraries at $ORIGIN/../lib.
if [ -d "$bin/../lib" ]; then ln -s "$(cd "$bin/../lib" && pwd)" "$work/lib"; fi
for name in jvvpnservice svcctl jvreg jvdnshook; do
  [ -e "$bin/$name" ] && cp "$bin/$name" "$program/"
done
# The driver tool and its packages beside the service, as installed: the service installs the
# tunnel adapter (its tun and DriverGuid) and the callout driver's record through it.
mkdir -p "$program/x64"
cp "$bin/x64/drivelift64" "$program/x64/"
cp -rL "$bin/driver-x64" "$program/"
# The callout keys the packaged driver's record carries (the default customization's).
mapfile -t callout_keys < <(sed -n 's/^Wfp\(Callout[A-Za-z0-9]*=.*\)$/\1/p' "$here/../../ostraservice/service/customization.txt")
[ ${#callout_keys[@]} = 4 ]
{
  api_host=127.0.0.1
  [ -n "$outside_phase" ] && api_host=192.168.50.1  # the service's own requests cross the block
  printf 'SdkProductName=Velmora\nProvisionHost=%s:%s\nAllowProvisioningUrlOverride=false\n' $api_host $api_port
  # The product's version, its update channel and the telemetry host, as a branded build has them.
  printf 'Version=%s\nUserAgentPrefix=Velmora\n' "$product_version"
  printf 'Vorn2UpdateDownloadUrl=http://127.0.0.1:%s\nVorn2UpdateChannelName=%s\n' $update_port $update_channel
  printf 'DPUrl=127.0.0.1\n'
  [ "${JV_E2E_PHASE:-}" = ikev2 ] && echo "IpSecSupported=true"
  # The GUI the installed service starts in users' sessions.
  [ "${JV_E2E_PHASE:-}" = install ] && echo "AutoLaunchAppName=Velmora"
  for key in "${callout_keys[@]}"; do echo "Wfp$key"; done
} > "$work/customization.txt"
openssl enc -aes-128-cbc -K fb12ca0990c72e35094c27b701fe81b5 -iv 5d8f0d3c4cd6828aa341165707e28175 \
  -in "$work/customization.txt" -out "$program/jvvpnsdkcustomization.dat"
openssl enc -aes-128-cbc -K 8554c79734ab8fcbc0e4a6919c3997d4 -iv 5bcb5a8db5d8c5bd375e166d4353a394 \
  -in "$pki/ca.pem" -out "$program/jvvpnsdkcustomization_ca.dat"
# The brand's update root beside its customization (the framework's stand-in lays it too).
cp "$pki/kyt-root.pem" "$program/kyt_x1.crt"
cp "$client_program" "$work/client/e2e_ipc_client"
cp "$program/jvvpnsdkcustomization.dat" "$work/client/"
client="$work/client/e2e_ipc_client"

step "settings: route check, in-tunnel base, allowed client folder, protocol $protocol"
reg() { "$program/jvreg" --view 32 set "$product_key" "$@" >/dev/null; }
# The server's own tunnel address is local in this one namespace (the route check would see
# it on lo): the check asks for another address of the tunnel's subnet instead.
if [ "$protocol" = 4 ]; then reg RouteCheckDestinationIPv4 sz 10.9.0.254; else reg RouteCheckDestinationIPv4 sz 10.8.0.254; fi
# The leak and IKEv2 phases switch protocols: the servers push a route the check can ask for.
[ -n "$outside_phase" ] && reg RouteCheckDestinationIPv4 sz 10.77.0.1
# Debug lines: the interface checks are counted in the log.
"$program/jvreg" --view 32 set 'HKLM\SOFTWARE\Corvalt\BRX\Logging' LogLevel dword 5 >/dev/null
# One log file for the whole run (no rotation): the checks read it from the start.
"$program/jvreg" --view 32 set 'HKLM\SOFTWARE\Corvalt\BRX\Logging' LogMaxSizeKB dword 16384 >/dev/null
reg InTunnelBaseAddress sz 10.8.0.1
sdk_client=
if [ "${JV_E2E_PHASE:-}" = sdk ]; then
  sdk_client="$work/sdk"
  mkdir -p "$sdk_client"
  cp "$JV_E2E_SDK_PROBE" "$sdk_client/sdk_probe"
  cp "$program/jvvpnsdkcustomization.dat" "$sdk_client/"
  reg AllowedClientPaths multi_sz "$work/client" "$sdk_client"
elif [ "${JV_E2E_PHASE:-}" = gui ]; then
  # The GUI's test program from a folder of its own, with the service's customization beside it
  # (the channel's name), as an installed GUI has it.
  gui_client="$work/gui"
  mkdir -p "$gui_client"
  cp "$JV_E2E_GUI_TEST" "$gui_client/"
  cp "$program/jvvpnsdkcustomization.dat" "$program/kyt_x1.crt" "$gui_client/"
  reg AllowedClientPaths multi_sz "$work/client" "$gui_client"
else
  reg AllowedClientPaths multi_sz "$work/client"
fi
reg VpnProtocol dword "$protocol"
# The veth is a virtual adapter: listed (its address usable) only when white-listed.
reg WhiteListedVirtualInterfaces multi_sz 'ROOT\VETH'
# Application bypass: a python3 copy in the list (the driver tool writes the callout driver's
# record when the service asks for it).
cp "$(readlink -f /usr/bin/python3)" "$work/bypassed-python3"
reg VpnBypassApps multi_sz "t1_$work/bypassed-python3"
# The driver tool runs only while someone is logged on: one active session.
mkdir -p "$JV_STATE_ROOT/run"
printf '1 active console root\n' > "$JV_STATE_ROOT/run/sessions"

step "backend: API on 127.0.0.1:$api_port, gateway on 10.8.0.1:1443 once the UDP tun is up"
mkdir -p "$work/backend" "$work/flags"
python3 -c 'import struct,zlib,sys
raw=b"\x00\x00\x00\x00"
def chunk(t,d): return struct.pack(">I",len(d))+t+d+struct.pack(">I",zlib.crc32(t+d)&0xffffffff)
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n"+chunk(b"IHDR",struct.pack(">IIBBBBB",1,1,8,6,0,0,0))+chunk(b"IDAT",zlib.compress(raw))+chunk(b"IEND",b""))' \
  > "$work/flags/fi.png"
backend_options=()
if [ "${JV_E2E_PHASE:-}" = gui ]; then backend_options=(--protection-log-reply "$here/protection-log-reply.json"); fi
if [ -n "$outside_phase" ]; then backend_options=(--outside-api "$outside:192.168.50.1"); fi
if [ -n "$outside_phase" ]; then
  # No adapter before the first connect (the service has the driver tool make it while
  # connecting): the first block is made without it and exempts it once it exists.
  reg KillSwitchEnabled sz true
fi
python3 "$here/e2e_backend.py" --flag-dir "$work/flags" --gateway-address 10.8.0.1:1443 "${backend_options[@]}" \
  --dir "$work/backend" --cert "$pki/backend.pem" --key "$pki/backend.key" \
  --ca-cert "$pki/ca.pem" --ca-key "$pki/ca.key" --api-port $api_port > "$work/backend/stdout.log" 2>&1 &
pids+=($!)
# Both servers start together: the backend's readiness is awaited with the update server's.

step "update server: 127.0.0.1:$update_port (the customization's Vorn2UpdateDownloadUrl), nothing offered yet"
mkdir -p "$work/updates"
printf '{"updates":[]}\n' > "$work/updates/list.json"
python3 "$here/../update/update_server.py" "$work/updates" "$work/update-server.port" --port $update_port \
  > "$work/update-server.out" 2>&1 &
pids+=($!)
waitfor "$work/update-server.port" $update_port 30
waitfor "$work/backend/ports.json" api 30
if [ "${JV_E2E_PHASE:-}" = gui ]; then
  step "telemetry endpoint: https://127.0.0.1:443 (the customization's DPUrl), its certificate pinned"
  mkdir -p "$work/telemetry"
  python3 "$here/../backend/telemetry_runner.py" --dir "$work/telemetry" --cert "$pki/telemetry.pem" \
    --key "$pki/telemetry.key" --api-port 443 > "$work/telemetry/stdout.log" 2>&1 &
  pids+=($!)
  waitfor "$work/telemetry/ports.json" api 30
  "$program/jvreg" --view 32 set 'HKLM\SOFTWARE\Corvalt\Certificates' certificate1 binary \
    "$(openssl x509 -in "$pki/telemetry.pem" -outform DER | od -An -v -tx1 | tr -d ' \n')" >/dev/null
fi
control_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["control"])' "$work/backend/ports.json")
site='{"id":"localhost","name":"Loopback","rev-id":"1","dns":"localhost","continent":"Europe","country":"Finland",
  "latitude":60.1,"longitude":24.9,"group":"eu","flag-id":"fi","display-name-short":"LO","display-name-long":"Loopback",
  "display-name-line1":"Loopback","display-name-line2":"Test",
  "vset":{"v2":[{"proto":"udp","port":1194},{"proto":"tcp","port":1443}]}}'
sites=$site
backend_config='{}'
if [ "${JV_E2E_PHASE:-}" = ikev2 ]; then
  # The IKEv2 site: its name server text is the gateway charon's routed address.
  sites="$site,$(echo "$site" | sed 's/"id":"localhost"/"id":"ikev2-gw"/; s/"dns":"localhost"/"dns":"198.51.100.1"/;
    s/"display-name-long":"Loopback"/"display-name-long":"IKEv2 gateway"/')"
fi
if [ "${JV_E2E_PHASE:-}" = gui ]; then
  # The GUI's site list shows a second site (the same servers); the protection log is on, for
  # one day; the backend's log records are the sample (--protection-log-reply).
  sites="$site,$(echo "$site" | sed 's/"id":"localhost"/"id":"loopback-b"/; s/"display-name-long":"Loopback"/"display-name-long":"Loopback B"/')"
  backend_config='{"prot-log":true,"prot-log-duration":86400}'
  curl -sf -X POST "http://127.0.0.1:$control_port/state" -d '{"prot-log-days":1}' >/dev/null
fi
# The backend's a/config answer, kept for the checks that count its sites. Like a real
# backend's it names a default site (the service takes it when no nearest site is given).
printf '{"result":"ok","config":%s,"sites":[%s],"groups":[{"group":"eu","display-name":"Europe"}],"default":{"id":"localhost"}}\n' \
  "$backend_config" "$sites" | jq . > "$work/backend/site-config.json"
jq -c '{config: .}' "$work/backend/site-config.json" |
  curl -sf -X POST "http://127.0.0.1:$control_port/state" -d @- >/dev/null

step "OpenVPN servers: UDP 1194 on 10.8.0.0/24, TCP 1443 on 10.9.0.0/24, client certificates of the root"
leak_push=
[ "${JV_E2E_PHASE:-}" = leak ] && leak_push="route 10.77.0.0 255.255.255.0"
for spec in "udp4 1194 10.8.0.0 10.8.0.1" "tcp-server 1443 10.9.0.0 10.9.0.1"; do
  set -- $spec
  openvpn --server "$3" 255.255.255.0 --topology subnet --dev tun --proto "$1" --port "$2" --local 127.0.0.1 \
    --push "dhcp-option DNS $4" ${leak_push:+--push "$leak_push"} \
    --ca "$pki/ca.pem" --cert "$pki/vpn.pem" --key "$pki/vpn.key" --dh none --verb 4 \
    --data-ciphers AES-256-GCM:AES-128-GCM:AES-128-CBC --log "$work/openvpn-$2.log" &
  pids+=($!)
done
waitfor "$work/openvpn-1194.log" "Initialization Sequence Completed" 30
waitfor "$work/openvpn-1443.log" "Initialization Sequence Completed" 30
waitfor "$work/backend/stdout.log" "gateway listening on 10.8.0.1:1443" 30
# The tunnel's name servers (each server's own tun address): probe.test = 192.0.2.2.
name_server 10.8.0.1 192.0.2.2
name_server 10.9.0.1 192.0.2.2

record="$JV_STATE_ROOT/Services/Velmora Service.status"
ready_count() { find "$JV_STATE_ROOT" -name 'ostraservice*.log' -exec cat {} + 2>/dev/null | grep -c "OstraMain: Ready" || true; }
start_service() {
  local ready
  ready=$(ready_count)
  if [ "$namespace" = default ]; then
    "$program/jvvpnservice" >> "$work/service.out" 2>&1 &
  else
    "$program/jvvpnservice" --namespace $namespace >> "$work/service.out" 2>&1 &
  fi
  service_pid=$!
  waitfor "$record" "state=4 pid=$service_pid " 60
  # Running is reported before the agent has started (a restart first puts back a block it
  # finds): its UI channel is there once it says it is ready.
  local i
  for i in $(seq 600); do [ "$(ready_count)" -gt "$ready" ] && return 0; sleep 0.1; done
  echo "e2e: the service never said it was ready"
  return 1
}
service_log() { find "$JV_STATE_ROOT" -name 'ostraservice*.log' -exec cat {} +; }
# Once the site list has come: from the backend's configuration on, the service took its
# default site and never warned that the configuration names none. (A first start evaluates
# the stored configuration, empty then, and warns before any has come.)
check_default_site() {
  local log n
  log=$(for n in .2 .1 ""; do find "$JV_STATE_ROOT" -name "ostraservice$n.log" -exec cat {} +; done |
    sed -n '/ProvisioningManager::receivedConfig/,$p')
  grep -m1 "New default site:localhost" <<< "$log" || { echo "e2e: no default site taken from the configuration"; false; }
  if grep -q "Default site missing from config!" <<< "$log"; then
    echo "e2e: the service warned of a missing default site"; false
  fi
}
net_ns=$(readlink /proc/self/ns/net)
# OpenVPN processes in this namespace that are not the run's servers.
vpn_clients() {
  local pid
  for pid in $(pgrep -x openvpn || true); do
    [ "$(readlink /proc/$pid/ns/net 2>/dev/null)" = "$net_ns" ] || continue
    case " ${pids[*]} " in *" $pid "*) continue ;; esac
    echo "$pid"
  done
}
export -f vpn_clients
export net_ns
tun_check="ip -o -4 addr show | grep -E 'inet 10\\.(8|9)\\.0\\.'"
# Ten addresses from one ip process (a moment even on a loaded machine) while connected: the
# service checks its interfaces once.
address_burst='before=$(find "$JV_STATE_ROOT" -name "ostraservice*.log" -exec cat {} + | grep -c "checkIpInterfaceChanges.*Finished");
  for i in $(seq 10); do echo "addr add 10.0.0.$i/32 dev lo"; done | ip -batch -;
  for i in $(seq 100); do n=$(find "$JV_STATE_ROOT" -name "ostraservice*.log" -exec cat {} + | grep -c "checkIpInterfaceChanges.*Finished");
    [ "$n" -gt "$before" ] && break; sleep 0.1; done; sleep 3.5;
  n=$(find "$JV_STATE_ROOT" -name "ostraservice*.log" -exec cat {} + | grep -c "checkIpInterfaceChanges.*Finished");
  echo "e2e: interface checks after ten addresses: $((n - before))"; [ $((n - before)) -eq 1 ]'
# The service's DNS helper while connected: the tunnel's server answers; after the disconnect
# the resolver file is the original again, byte for byte. The service tells Connected before
# it changes DNS, and a loaded machine may hold it there for long: the check waits for its
# "done" (the resolver file is rendered by then), then for the answer. A failure shows what
# the resolver file and the interfaces' keys held, and what the service logged each mapped
# link gave the render ("resolver link:").
dns_change_count() { find "$JV_STATE_ROOT" -name 'ostraservice*.log' -exec cat {} + 2>/dev/null |
  grep -c "HLXDnsHelper::changeDnsSettings: done" || true; }
dns_connected='dns_changes() { find "$JV_STATE_ROOT" -name "ostraservice*.log" -exec cat {} + 2>/dev/null |
    grep -c "HLXDnsHelper::changeDnsSettings: done"; };
  for i in $(seq 1200); do [ "$(dns_changes)" -gt "$dns_changes_before" ] && break; sleep 0.1; done;
  [ "$(dns_changes)" -gt "$dns_changes_before" ] || echo "e2e: the service never changed DNS";
  for i in $(seq 300); do [ "$(bash "$work/resolved.sh")" = 192.0.2.2 ] && break; sleep 0.1; done;
  echo "e2e: probe.test while connected: $(bash "$work/resolved.sh") ($(grep nameserver "$JV_RESOLV_CONF" | tr "\n" " "))";
  [ "$(bash "$work/resolved.sh")" = 192.0.2.2 ] || { cat "$JV_RESOLV_CONF";
    "$work/program/jvreg" dump "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
    find "$JV_STATE_ROOT" -name "ostraservice*.log" -exec grep -h "resolver link:" {} +; false; }'
dns_restored='for i in $(seq 100); do cmp -s "$JV_RESOLV_CONF" "$work/resolv.original" && break; sleep 0.1; done;
  cmp "$JV_RESOLV_CONF" "$work/resolv.original" && echo "e2e: resolver file restored byte for byte, probe.test: $(bash "$work/resolved.sh")";
  [ "$(bash "$work/resolved.sh")" = 192.0.2.1 ]'
if [ -n "$through_stub" ]; then
  # What resolved holds: the tunnel's server with the catch-all domain on the client tun and
  # lan0 without the default route while connected; lan0 as it was, and nothing on the tun, after.
  cat > "$work/resolved_links.sh" <<SCRIPT
for link in \$(ip -o link show | awk -F': ' '{print \$2}' | cut -d@ -f1); do
  [ "\$link" = lo ] && continue
  echo -n "\$link"
  for what in default-route dns domain; do
    echo -n " \$what=\$("$resolved_root/usr/bin/resolvectl" \$what \$link | sed 's/^[^)]*): *//' | tr ' ' ',')"
  done
  echo ";"
done
SCRIPT
  dns_connected="$dns_connected"' &&
    links=$(bash "$work/resolved_links.sh") && echo "e2e: resolved while connected:" $links &&
    echo "$links" | grep -q "^lan0 default-route=no dns=10.96.0.1 domain=;" &&
    echo "$links" | grep -Eq " default-route=yes dns=10\.[89]\.0\.1 domain=~\.;"'
  # The stub's file never changes: what tells the restore is the answer. The tun is handed back
  # once OpenVPN has ended and taken its carrier, which may come after the disconnect's state:
  # lan0 answers as soon as the service has given back its default route.
  links_restored='links=$(bash "$work/resolved_links.sh") && echo "$links" | grep -q "^lan0 default-route=yes dns=10.96.0.1 domain=;" && ! echo "$links" | grep -q "domain=~\.;"'
  dns_restored='for i in $(seq 150); do [ "$(bash "$work/resolved.sh")" = 192.0.2.1 ] && break; sleep 0.1; done;
    for i in $(seq 150); do '"$links_restored"' && break; sleep 0.1; done; '"$dns_restored"' &&
    links=$(bash "$work/resolved_links.sh") && echo "e2e: resolved after the disconnect:" $links &&
    echo "$links" | grep -q "^lan0 default-route=yes dns=10.96.0.1 domain=;" &&
    ! echo "$links" | grep -q "domain=~\.;"'
fi
# The service's callout helper while connected: the copy's packets are marked and routed by
# the redirect rule; none of it is left after the disconnect.
bypass_connected='for i in $(seq 100); do [ -n "$(ip rule show pref 19030)" ] && break; sleep 0.1; done;
  echo "e2e: bypass rule while connected: $(ip rule show pref 19030)"; [ -n "$(ip rule show pref 19030)" ] &&
  nft list ruleset | grep -q "meta mark set 0x4a560001"'
# "set_bypass_apps" has the service run the driver tool's "calloutinstall": the callout driver's
# record appears; while connected the callout helper runs it in the service's process (@PID@).
callout_record='for i in $(seq 300); do "'"$program"'/svcctl" sc qc jvvelmorawfpcallout >/dev/null 2>&1 && break; sleep 0.1; done;
  "'"$program"'/svcctl" sc qc jvvelmorawfpcallout | grep -q "jvwfpcallout.sys" && echo "e2e: the driver tool wrote the callout record"'
callout_running='"'"$program"'/svcctl" sc query jvvelmorawfpcallout | grep -q "STATE *: 4  RUNNING" &&
  "'"$program"'/svcctl" sc query jvvelmorawfpcallout | grep -q "PID *: @PID@\$" && echo "e2e: the callout record runs in the service"'
bypass_stopped='for i in $(seq 100); do [ -z "$(ip rule show pref 19030)" ] && break; sleep 0.1; done;
  [ -z "$(ip rule show pref 19030)" ] && ! nft list ruleset | grep -q 0x4a560001 && echo "e2e: no bypass rule after the disconnect"'
export JV_STATE_ROOT work

# JV_E2E_PHASE=ikev2: the gateway's root joins the machine's trust store the service reads
# (OpenSSL's default bundle, here a copy named by SSL_CERT_FILE).
if [ "${JV_E2E_PHASE:-}" = ikev2 ]; then
  cat /etc/ssl/certs/ca-certificates.crt "$pki/ca.pem" \
    > "$work/trust-bundle.pem" 2>/dev/null || cp "$pki/ca.pem" "$work/trust-bundle.pem"
  export SSL_CERT_FILE="$work/trust-bundle.pem"
fi

# JV_E2E_PHASE=install: the installed service instead of the run's copy.
if [ "${JV_E2E_PHASE:-}" = install ]; then
  source "$here/install_cycle.sh"
fi

step "service: jvvpnservice --namespace $namespace"
start_service

check_flag() {
  python3 -c 'import json, sys
lines = [l for l in open(sys.argv[1]) if "\"site_flag_updated\"" in l]
flag = json.loads(lines[-1].split(": ", 1)[1])["site_flag_updated"]
assert flag["succeeded"] and bytes(flag["flag_data"]) == open(sys.argv[2], "rb").read(), "flag_data differs"
print("e2e: flag_data equals the PNG the backend served")' "$work/client.out" "$work/flags/fi.png"
}

# JV_E2E_PHASE=credentials: only what needs no site list (the backend client's credentials
# and the site flag through the cached downloader), then the stop.
if [ "${JV_E2E_PHASE:-}" = credentials ]; then
  step "client: init, the credentials, the flag through the cached downloader"
  "$client" --namespace $namespace \
    send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
    run 'for i in $(seq 600); do [ -n "$(find "$JV_STATE_ROOT" -name client.crt)" ] && exit 0; sleep 0.1; done; exit 1' \
    send '{"get_site_flag":{"flag_id":"fi","flag_file_path":"/nonexistent/fi.png","force_download":false}}' \
    wait '"flag_data"' 60 > "$work/client.out" || { cat "$work/client.out"; false; }
  cat "$work/client.out"
  check_flag
  step "backend log: one id2 without a client certificate, client.crt's key = the id2 key"
  python3 "$here/check_backend_log.py" "$work/backend/requests.log" "$JV_STATE_ROOT" --credentials-only
  step "stop: svcctl $namespace stop"
  "$program/svcctl" $namespace stop
  wait "$service_pid"
  service_pid=
  tail -1 "$record"
  echo "e2e: passed (credentials phase)"
  exit 0
fi

# JV_E2E_PHASE=sdk: the SDK's client as nobody, then the stop.
if [ "${JV_E2E_PHASE:-}" = sdk ]; then
  step "SDK client as nobody: the site list, the site, on, Connected, off, Disconnected"
  setpriv --reuid 65534 --regid 65534 --clear-groups "$sdk_client/sdk_probe" connect-wait --site localhost \
    > "$work/sdk.out" 2>"$work/sdk.err" || { cat "$work/sdk.out" "$work/sdk.err"; false; }
  cat "$work/sdk.out"
  expected=$'init:true\nsites:1\nsite:true\non:true\nconnected:true\noff:true\ndisconnected:true\ncallback-on-main:false'
  [ "$(cat "$work/sdk.out")" = "$expected" ] || { echo "e2e: the SDK client's steps differ"; cat "$work/sdk.err"; false; }
  check_default_site
  # The service's OpenVPN connected to the run's server and went away again.
  grep -q "VERIFY OK: depth=0" "$work/openvpn-$([ "$protocol" = 4 ] && echo 1443 || echo 1194).log"
  for i in $(seq 100); do [ -z "$(vpn_clients)" ] && break; sleep 0.1; done
  [ -z "$(vpn_clients)" ] || { echo "e2e: an OpenVPN client is left after Disconnected"; false; }
  "$program/svcctl" $namespace stop
  wait "$service_pid"
  service_pid=
  tail -1 "$record"
  echo "e2e: passed (SDK phase)"
  exit 0
fi

# The end of a phase run in the outside namespace's setting: the service stopped through
# svcctl, its record's last line, the pass.
finish_outside_phase() { # NAME
  "$program/svcctl" $namespace stop
  wait "$service_pid"
  service_pid=
  tail -1 "$record"
  echo "e2e: passed ($1 phase)"
  exit 0
}

# JV_E2E_PHASE=leak: the packet count on the outside end, then the stop.
if [ "${JV_E2E_PHASE:-}" = leak ]; then
  export outside client namespace program record pki
  source "$here/leak_scenarios.sh"
  finish_outside_phase leak
fi

# JV_E2E_PHASE=ikev2: the gateway charon outside, the IKEv2 connect through the service, the
# leak counter over its windows.
if [ "${JV_E2E_PHASE:-}" = ikev2 ]; then
  export outside client namespace program record pki
  source "$here/ikev2_phase.sh"
  finish_outside_phase IKEv2
fi

# JV_E2E_PHASE=gui: the GUI's test program under Xvfb with trayer, then the stop.
if [ "${JV_E2E_PHASE:-}" = gui ]; then
  step "GUI: the site list, every side-menu row, telemetry without and with consent, on with two balloons and the on icon, a window bound while on, a new Trace Atlas log and its graph, off, the kill switch, a service restart, a killed service, a second GUI, an update found, verified, started and installed, the updated service followed"
  JV_TEST_INHERIT_ROOT=1 JV_E2E_JVREG="$program/jvreg" JV_E2E_PRODUCT_KEY="$product_key" \
    JV_E2E_SITE_CONFIG="$work/backend/site-config.json" JV_E2E_BACKEND_LOG="$work/backend/requests.log" \
    JV_E2E_PROTECTION_LOG="$here/protection-log-reply.json" JV_E2E_SITE=localhost JV_E2E_SVCCTL="$program/svcctl" \
    JV_E2E_TELEMETRY_LOG="$work/telemetry/requests.log" JV_E2E_UPDATES="$work/updates" \
    JV_E2E_UPDATE_CHANNEL=$update_channel JV_E2E_PKI="$pki" JV_E2E_UPDATE_INSTALLER="${JV_E2E_UPDATE_INSTALLER:-}" \
    sh "$here/../../cmake/gui-test-run.sh" --tray -- "$gui_client/$(basename "$JV_E2E_GUI_TEST")" \
    > "$work/gui.out" 2>&1 || { cat "$work/gui.out"; false; }
  grep -E '^\[ *(OK|PASSED|FAILED) ' "$work/gui.out"
  check_default_site
  # The service's OpenVPN connected to the run's server (unless GTEST_FILTER chose cases that
  # never connect) and went away again.
  [ -n "${GTEST_FILTER:-}" ] || grep -q "VERIFY OK: depth=0" "$work/openvpn-1194.log"
  for i in $(seq 100); do [ -z "$(vpn_clients)" ] && break; sleep 0.1; done
  [ -z "$(vpn_clients)" ] || { echo "e2e: an OpenVPN client is left after the GUI's off"; false; }
  "$program/svcctl" $namespace stop
  # The first service was stopped or killed by the GUI's cases; the one running now is theirs.
  wait "$service_pid" || true
  service_pid=
  tail -1 "$record"
  echo "e2e: passed (GUI phase)"
  exit 0
fi

# memory_snapshot NAME: a step that, with JV_E2E_MEMORY_DIR set (bench/service-memory), copies
# the service's memory map and its threads' names there as NAME.smaps and NAME.threads.
memory_snapshot() {
  echo "[ -z \"\${JV_E2E_MEMORY_DIR:-}\" ] || { cp /proc/$service_pid/smaps \"\$JV_E2E_MEMORY_DIR/$1.smaps\" &&
    { cat /proc/$service_pid/task/*/comm > \"\$JV_E2E_MEMORY_DIR/$1.threads\" 2>/dev/null || true; }; }"
}
step "client: init, site_list, get_site_list, the flag, connect, 4005, the tun, disconnect, 4004"
dns_changes_before=$(dns_change_count)
export dns_changes_before
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  wait '"site_list"' 120 \
  send '{"get_site_list":{}}' \
  wait '"site_list"' 30 \
  send '{"get_site_flag":{"flag_id":"fi","flag_file_path":"/nonexistent/fi.png","force_download":false}}' \
  wait '"flag_data"' 60 \
  send '{"set_bypass_apps":{"bypass_apps":["t1_'"$work"'/bypassed-python3"]}}' \
  run "$callout_record" \
  send '{"connect":{"site_id":"localhost"}}' \
  wait '"state":4005' 120 \
  run "echo 'e2e: client tun:'; $tun_check" \
  run "echo \"e2e: service RSS while connected: \$(grep VmRSS /proc/$service_pid/status)\"" \
  run "$(memory_snapshot connected)" \
  run "$address_burst" \
  run "$dns_connected" \
  run "$bypass_connected" \
  run "${callout_running//@PID@/$service_pid}" \
  send '{"disconnect":{}}' \
  wait '"state":4004' 60 \
  run "$dns_restored" \
  run "$bypass_stopped" \
  run "$(memory_snapshot disconnected)" > "$work/client.out" || { cat "$work/client.out"; false; }
cat "$work/client.out"
check_flag
check_default_site
# The kill switch is network protection's handler (the inert one logs nothing of the kind).
# Read whole first: a grep that stops at its match would end the log's reader with SIGPIPE.
grep -m1 "HLXKillswitchHandler::startBlockingIfNeeded: Start blocking while VPN active" <<< "$(service_log)"

step "benchmark: a stock openvpn client of the same server, in the same namespace"
if [ "$protocol" = 4 ]; then stock_proto=tcp-client; stock_port=1443; else stock_proto=udp4; stock_port=1194; fi
# stock_connect LOG [OPENVPN OPTIONS...]: milliseconds from start to "Initialization Sequence
# Completed" of a stock client of the same server (its own certificate of the root: the
# service's device key is stored enciphered).
stock_connect() {
  local log=$1; shift
  local start=$(date +%s%N)
  openvpn --client --dev tun --proto $stock_proto --remote 127.0.0.1 $stock_port --nobind --route-nopull \
    --ca "$pki/ca.pem" --cert "$pki/bench.pem" --key "$pki/bench.key" --remote-cert-tls server \
    --verify-x509-name localhost name --verb 3 --log "$log" "$@" >/dev/null &
  local pid=$!
  pids+=($pid)
  for i in $(seq 6000); do
    grep -q "Initialization Sequence Completed" "$log" 2>/dev/null && break
    sleep 0.01
  done
  grep -q "Initialization Sequence Completed" "$log"
  echo $(( ($(date +%s%N) - start) / 1000000 ))
  kill "$pid"; wait "$pid" 2>/dev/null || true
}
stock_ms=$(stock_connect "$work/stock-client.log")
# The same client driven as the service drives its OpenVPN: it connects out to a management
# server (--management-client), a python3 one that accepts the queried remote at once. In this
# mode OpenVPN itself waits about a second after "remote ACCEPT", so this is the reference
# the service's own overhead is read against.
python3 - "$work/stock-query.port" <<'PY' &
import socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
open(sys.argv[1], "w").write(str(listener.getsockname()[1]))
conn, _ = listener.accept()
buffer = b""
while True:
    data = conn.recv(4096)
    if not data:
        break
    buffer += data
    while b"\n" in buffer:
        line, buffer = buffer.split(b"\n", 1)
        if line.startswith(b">REMOTE:"):
            conn.sendall(b"remote ACCEPT\n")
PY
pids+=($!)
for i in $(seq 500); do [ -s "$work/stock-query.port" ] && break; sleep 0.01; done
query_ms=$(stock_connect "$work/stock-query.log" --management 127.0.0.1 "$(cat "$work/stock-query.port")" \
  --management-client --management-query-remote)
service_ms=$(sed -n 's/^waited: \([0-9]*\) ms for "state":4005$/\1/p' "$work/client.out" | sed -n 1p)
echo "e2e: benchmark: connect to 4005 through the service ${service_ms} ms, stock openvpn client ${stock_ms} ms," \
  "difference $((service_ms - stock_ms)) ms (target: within 300 ms)"
echo "e2e: benchmark: stock openvpn client as a management client asked for its remote ${query_ms} ms," \
  "difference to the service $((service_ms - query_ms)) ms (target: within 300 ms)"

step "backend log: one id2 without a client certificate, then a/config and a/client-config with CN = rid"
python3 "$here/check_backend_log.py" "$work/backend/requests.log" "$JV_STATE_ROOT"

step "server log: the device certificate verified, the peer info"
grep -h "VERIFY OK: depth=0" "$work/openvpn-1194.log" "$work/openvpn-1443.log" | sed -n 1p
peer_info=$(grep -h "peer info: UV_HLX_ext=" "$work/openvpn-1194.log" "$work/openvpn-1443.log" | sed -n 1p)
echo "$peer_info" | grep .
# Both identifiers decode with the constants the service reads (their markers match), each
# with a tag of its own sources: session 0 (fixed), 1 (WMI), 2 (volume serial); random 0
# (fixed), 3 (WMI), 4 (registry).
session_id=$(echo "$peer_info" | sed -n 's/.*sessionid:\([0-9a-f]*\)_random:.*/\1/p')
random_id=$(echo "$peer_info" | sed -n 's/.*_random:\([0-9a-f]*\).*/\1/p')
"$client" --namespace $namespace decode "$session_id" decode "$random_id" > "$work/decoded.out" \
  || { cat "$work/decoded.out"; false; }
cat "$work/decoded.out"
sed -n 1p "$work/decoded.out" | grep -Eq '^decoded: tag=[012] ' || { echo "e2e: session identifier tag"; false; }
sed -n 2p "$work/decoded.out" | grep -Eq '^decoded: tag=[034] ' || { echo "e2e: random identifier tag"; false; }

step "kill -9 of the connected service, a restart connects again, the name resolution of before comes back"
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"connect":{"site_id":"localhost"}}' \
  wait '"state":4005' 120 \
  run "kill -9 $service_pid" > "$work/client-killed.out" || { cat "$work/client-killed.out"; false; }
wait "$service_pid" 2>/dev/null || true
for i in $(seq 100); do [ -z "$(vpn_clients)" ] && break; sleep 0.1; done
[ -z "$(vpn_clients)" ] || { echo "e2e: OpenVPN clients of the killed service left: $(vpn_clients)"; false; }
echo "e2e: no OpenVPN client of the killed service left"
start_service
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"connect":{"site_id":"localhost"}}' \
  wait '"state":4005' 120 \
  send '{"disconnect":{}}' \
  wait '"state":4004' 60 \
  run "$dns_restored" > "$work/client-restarted.out" || { cat "$work/client-restarted.out"; false; }
grep '"state":400[45]\|^e2e: resolve' "$work/client-restarted.out"
python3 "$here/check_backend_log.py" "$work/backend/requests.log" "$JV_STATE_ROOT" --id2-count 1

step "stop while connected: svcctl $namespace stop gives the name resolution of before back"
dns_changes_before=$(dns_change_count)
"$client" --namespace $namespace \
  send '{"init":{"appUserAgent":"e2e-client/1.0","currentLanguage":"en"}}' \
  send '{"connect":{"site_id":"localhost"}}' \
  wait '"state":4005' 120 \
  run "$dns_connected" > "$work/client-stopped.out" || { cat "$work/client-stopped.out"; false; }
grep '"state":4005\|^e2e: ' "$work/client-stopped.out"
"$program/svcctl" $namespace stop
wait "$service_pid"
service_pid=
tail -1 "$record"
bash -c "$dns_restored" ||
  { echo "e2e: the stop while connected left the tunnel's DNS"; service_log | grep "restoreDnsSettings"; false; }
echo "e2e: passed"
