#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need. Safe to run twice.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  # libraries
  libsqlite3-dev libssl-dev nlohmann-json3-dev libcurl4-openssl-dev libc-ares-dev
  libbz2-dev zlib1g-dev libminizip-dev libsystemd-dev
  # the installer UI's PNG decoding into GL textures
  libsoil-dev
  # the embedded HTTP server of the update channel's LAN sharing
  libcivetweb-dev
  # tests and benchmarks; libuv's timers are the task scheduler benchmark's yardstick
  libgtest-dev libgmock-dev libbenchmark-dev libuv1-dev
  # libevent: the event loop benchmark's yardstick for timeouts
  libevent-dev
  # RapidJSON: the JSON benchmark's second yardstick (header-only)
  rapidjson-dev
  # real peers and tools the tests use as oracles
  openssl sqlite3 bzip2 bsdiff openvpn coreutils gzip libc-bin xxd python3 procps
  # the HTTPS session's and the provisioning queue's test servers
  curl nginx-light
  # the test backend of the backend client (testfixtures/backend) and its JSON checks
  python3-cryptography jq
  # jvliball: getopt, XML checks and the XML benchmark yardstick, .po catalogues
  util-linux libxml2-utils gettext libxml2-dev
  # network namespaces, veth pairs and setpriv in the tunnel and IPC tests
  iproute2
  # systemd-escape and systemd-analyze, the oracles of the services' units; journalctl for the
  # diagnostics tool's event logs, and systemd-journal-remote to build its tests' journals
  systemd systemd-journal-remote
  # a real proxy with Basic authentication for the HTTP client tests
  squid
  # the DNS servers behind the test links of the DNS helper's resolv.conf test
  dnsmasq
  # logind's sleep and session events: a private bus with python-dbusmock's logind in the tests
  dbus python3-dbusmock
  # dig: the queries the systemd-resolved test sends through its stub resolver
  bind9-dnsutils
  # the filtering-platform stand-in: nftables tables through libnftables
  libnftables-dev nftables
  # exec-cost benchmark of marked programs
  hyperfine
  # where the GUI's heap goes (bench/gui-idle)
  heaptrack
  # a real ICAP server (echo service) for the ICAP client tests
  c-icap
  # the telemetry library: an X server for the display size, libX11 loaded at run time
  xvfb xauth libx11-6
  # the GUI: Qt 5 with QML and OpenGL, glm; its tests under Xvfb with Mesa's llvmpipe, the
  # X tools that read the stacking order, trayer as tray host, xclip for the clipboard, ImageMagick, glslang and
  # apitrace as oracles of the 3-D engine; Liberation fonts so "Arial" has stable metrics
  qtbase5-dev qtdeclarative5-dev qttools5-dev-tools libqt5opengl5-dev libglm-dev libxcb1-dev
  libgl1-mesa-dri libegl-mesa0 libgles-dev xvfb xauth x11-utils trayer imagemagick xdotool qmlscene xclip
  glslang-tools apitrace apitrace-tracers fonts-liberation2
  # the GUI's mail and file handlers: xdg-mime answers the default handler, xdg-open starts it
  xdg-utils
  # the installer's shortcuts are desktop entries: desktop-file-validate checks them
  desktop-file-utils
  # the uninstaller: Boost.Filesystem and the address parsing of Boost.Asio; gdbus sends its
  # messages to the desktop's notification service
  libboost-filesystem-dev libglib2.0-bin
  # the trackers graph's host-name decoding is checked against GNU libidn2's tool; its
  # library is the punycode benchmark's yardstick
  idn2 libidn2-dev
  # the installer UI's image archive: zip makes the tests' archives, unzip -t and pngcheck check
  # the shipped ones
  zip unzip pngcheck
  # the QML window: Qt Quick's modules, SVG images and icons, CJK fonts, AT-SPI for the
  # accessibility probes, and the asset sources (flags, the earth map of the globe faces)
  libqt5svg5 qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
  qml-module-qtquick-templates2 qml-module-qtquick-layouts qml-module-qtgraphicaleffects
  qml-module-qtquick-dialogs qml-module-qtquick-controls qml-module-qt-labs-platform
  qml-module-qtqml-models2 qml-module-qttest qtdeclarative5-dev-tools fonts-noto-cjk
  python3-pyatspi at-spi2-core iso-flags-svg xplanet-images
  # the translator: Qt's own Qt Quick Controls translations, installed beside the GUI
  qttranslations5-l10n
  # store-app logos decoded with libpng; pngfix checks the tests' PNG fixtures; the bypass-app
  # tests' oracles: lnkinfo reads shortcuts, wrestool extracts PE icons, the MinGW binutils
  # build the PE fixture
  libpng-dev libpng-tools liblnk-utils icoutils binutils-mingw-w64-x86-64
  # IKEv2: the private charon the RAS layer dials through (VICI, EAP-TLS, AES-GCM, ESP in user
  # space on a tun) and swanctl for the tests' gateway charon
  strongswan-charon strongswan-swanctl libstrongswan-standard-plugins libstrongswan-extra-plugins
  libcharon-extra-plugins
)

# One dpkg query for all: one per package takes a minute on a loaded machine.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt (unattended upgrades, a second setup) holds the lock: wait for it.
  apt=(apt-get -o DPkg::Lock::Timeout=300)
  $SUDO "${apt[@]}" update -qq
  $SUDO "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  # The downloaded packages (about 1.5 GB) are not needed once installed; the builds are.
  $SUDO "${apt[@]}" clean
fi

# The packages may start the machine's own charon; the service runs a private one instead.
if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  for unit in strongswan.service strongswan-starter.service; do
    if systemctl list-unit-files "$unit" >/dev/null 2>&1; then
      ${SUDO:-} systemctl disable --now "$unit" >/dev/null 2>&1 || true
    fi
  done
fi

# systemd-resolved for the DNS client's test, unpacked and never installed: installing it
# points the machine's /etc/resolv.conf at a stub that nothing serves here. The test runs it
# in its own namespaces on a private bus.
resolved_root=/opt/jv-test/systemd-resolved
if [ ! -x "$resolved_root/lib/systemd/systemd-resolved" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  work=$(mktemp -d)
  (cd "$work" && apt-get download -qq systemd-resolved)
  $SUDO mkdir -p "$resolved_root"
  $SUDO dpkg-deb -x "$work"/systemd-resolved_*.deb "$resolved_root"
  rm -rf "$work"
fi
