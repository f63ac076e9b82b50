#!/bin/sh
# Stands in for pkexec when the user accepts: records the command it was asked to run (one
# argument a line, then "--"), then runs it and answers with its exit code.
log="${JV_TEST_ELEVATOR_LOG:?}"
for arg in "$@"; do printf '%s\n' "$arg" >> "$log"; done
printf -- '--\n' >> "$log"
"$@"
