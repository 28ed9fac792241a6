#!/bin/sh
# A patrol with the light on: pans positive and negative across the scene,
# pausing at each end, for ROUNDS rounds (0, the default: until stopped).
# Every move and its stop are one ptzctl run, so Ctrl-C or a SIGTERM at any
# point stops the unit (ptzctl sends the stops). However the patrol ends
# (its rounds done, a failed run, Ctrl-C, SIGTERM), it leaves the unit as it
# found it: reset to its home position with the light off. It exits with the
# status of the run that failed, by the signal that interrupted it, or 0.
# Usage: patrol.sh [ROUNDS [SECONDS]]   (SECONDS per sweep, default 5)
set -u
rounds=${1:-0}
seconds=${2:-5}

# A signal ends the patrol after the run it reached, which stops the unit
# and ends by it too.
signal=
for name in INT TERM HUP; do
  trap "signal=$name" "$name"
done

patrol() {
  ptzctl -l 1 || return
  round=0
  while [ -z "$signal" ] && { [ "$rounds" -eq 0 ] || [ "$round" -lt "$rounds" ]; }; do
    ptzctl -p 1 -w "$seconds" -p 0 -w 1 -p -1 -w "$seconds" -p 0 -w 1 || return
    round=$((round + 1))
  done
}

status=0
patrol || status=$?
ptzctl -r -l 0 || {
  failed=$?
  [ "$status" -ne 0 ] || status=$failed
}
if [ -n "$signal" ]; then
  trap - "$signal"
  kill -s "$signal" $$
fi
exit "$status"
