#!/bin/sh
# The resource collections hold the files the window and the engines load: rcc's own listing
# of each collection against its count, and the flag every country code needs.
#   check_collections.sh <rcc> <qml folder>
set -eu
rcc=$1
dir=$2
status=0
for pair in velmora_globe:37 velmora_strings:20 velmora_trackers:3 velmora_shaders:16; do
  name=${pair%:*}
  want=${pair#*:}
  got=$("$rcc" --list "$dir/$name.qrc" | wc -l)
  echo "$name: $got files"
  [ "$got" = "$want" ] || { echo "  expected $want"; status=1; }
done
for code in au be br ca cn cz de dk ee es fi fr gb gr hk hu it jp mx nl no pl pt ro ru se sg si tr us; do
  "$rcc" --list "$dir/velmora_globe.qrc" | grep -q "/images/flags/flag_$code.png\$" || { echo "no flag for $code"; status=1; }
done
"$rcc" --list "$dir/velmora_qml.qrc" | grep -q "/images/flags/flag_nil.png\$" || { echo "no flag_nil.png"; status=1; }
exit $status
