#!/bin/sh
# The shared SDK exports only names in JVVpnSDK, the facade among them, and an installed copy
# is enough to build and run a client.
# usage: CheckSdkLibrary.sh <build dir> <library> <probe source> <c++ compiler>
set -eu
build=$1 lib=$2 probe=$3 cxx=$4
exports=$(nm -DC --defined-only "$lib")
# Every name of the facade's table (one a line in SdkExports.txt beside this script).
names=$(printf '%s\n' "$exports" | cut -d' ' -f3-)
while IFS= read -r name; do
    printf '%s\n' "$names" | grep -qxF "$name" || { echo "not exported: $name"; exit 1; }
done < "$(dirname "$0")/SdkExports.txt"
outside=$(printf '%s\n' "$exports" | cut -d' ' -f3- |
    grep -Ev '^(JVVpnSDK::|typeinfo for JVVpnSDK::|typeinfo name for JVVpnSDK::|vtable for JVVpnSDK::)' || true)
if [ -n "$outside" ]; then echo "exported outside JVVpnSDK:"; printf '%s\n' "$outside" | head -20; exit 1; fi
# Internal classes of the namespace stay hidden too.
if printf '%s\n' "$exports" | grep -q 'JVVpnSDK::JVVpnImpl::'; then echo "the core is exported"; exit 1; fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# The SDK and the C library it is built on.
for component in jvliball jvvpnprivatesdk; do
    cmake --install "$build" --prefix "$prefix" --component $component >/dev/null
done
# The sanitizer runtimes the library was built with come from the flags the build used.
"$cxx" -std=c++17 $JV_PROBE_FLAGS "$probe" -o "$prefix/sdk_probe" -I"$prefix/include" -L"$prefix/lib" -ljvvpnprivatesdk
mkdir "$prefix/state"
JV_STATE_ROOT="$prefix/state" LD_LIBRARY_PATH="$prefix/lib" "$prefix/sdk_probe" > "$prefix/out"
printf 'enabled:false\nraw:null\n' | cmp - "$prefix/out"
