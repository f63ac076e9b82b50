#!/bin/sh
# Stands in for the relaunched GUI: writes its arguments, one a line, to $JV_TEST_RELAUNCH_LOG
# (whole, through a rename, so a reader never sees half of it).
log="${JV_TEST_RELAUNCH_LOG:?}"
: > "$log.tmp"
for arg in "$@"; do printf '%s\n' "$arg" >> "$log.tmp"; done
mv "$log.tmp" "$log"
