#!/bin/sh
# Stands in for pkexec: records the command it was asked to run (one argument a line, then
# "--"), and answers as $JV_TEST_ELEVATOR_EXIT says (0 accepted, 126 the user declined).
# With $JV_TEST_ELEVATOR_HOLD (a FIFO) it answers only after a line arrives there, as a
# prompt the user has not answered yet (at most 60 s).
log="${JV_TEST_ELEVATOR_LOG:?}"
for arg in "$@"; do printf '%s\n' "$arg" >> "$log"; done
printf -- '--\n' >> "$log"
if [ -n "$JV_TEST_ELEVATOR_HOLD" ]; then
  timeout 60 sh -c 'read line < "$0"' "$JV_TEST_ELEVATOR_HOLD"
fi
exit "${JV_TEST_ELEVATOR_EXIT:-0}"
