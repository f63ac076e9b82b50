#!/bin/sh
# Stands in for the relaunched GUI: appends one line per start, its arguments separated by
# spaces, to $JV_TEST_RELAUNCH_LOG.
printf '%s\n' "$*" >> "${JV_TEST_RELAUNCH_LOG:?}"
