#!/bin/sh
# Stands in for pkexec: records the command it was asked to run (one argument a line, then
# "--"), and answers as $JV_TEST_ELEVATOR_EXIT says (0 accepted, 126 the user declined).
log="${JV_TEST_ELEVATOR_LOG:?}"
for arg in "$@"; do printf '%s\n' "$arg" >> "$log"; done
printf -- '--\n' >> "$log"
exit "${JV_TEST_ELEVATOR_EXIT:-0}"
