#!/bin/sh
# Stands in for the charcoal command while the plug-in that runs it is
# killed: writes its process id to $CHARCOAL_TEST_MARK.pid, then waits, and
# writes $CHARCOAL_TEST_MARK when SIGINT comes.
trap 'echo interrupted >"$CHARCOAL_TEST_MARK"; exit 3' INT
echo $$ >"$CHARCOAL_TEST_MARK.pid.part" && mv "$CHARCOAL_TEST_MARK.pid.part" "$CHARCOAL_TEST_MARK.pid"
while :; do sleep 0.05; done
