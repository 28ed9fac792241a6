#!/bin/sh
# A patrol with the light on: pans positive and negative across the scene,
# pausing at each end, for ROUNDS rounds (0, the default: until stopped),
# then resets the unit and switches the light off. Every move and its stop
# are one ptzctl run, so Ctrl-C or a SIGTERM at any point stops the unit
# (ptzctl sends the stops) and ends the patrol with ptzctl's status.
# Usage: patrol.sh [ROUNDS [SECONDS]]   (SECONDS per sweep, default 5)
set -eu
rounds=${1:-0}
seconds=${2:-5}

ptzctl -l 1
round=0
while [ "$rounds" -eq 0 ] || [ "$round" -lt "$rounds" ]; do
  ptzctl -p 1 -w "$seconds" -p 0 -w 1 -p -1 -w "$seconds" -p 0 -w 1
  round=$((round + 1))
done
ptzctl -r -l 0
