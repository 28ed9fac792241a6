#!/usr/bin/env bash
# Builds ptzctl and sends a short sequence of commands to the driver service
# at localhost:48057.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target ptzctl

commands=(-p 1 -t -1 -z 0 -l 1 -r)
echo "\$ ptzctl ${commands[*]}"
status=0
build/default/src/ptzctl "${commands[@]}" || status=$?
echo "ptzctl exited with status $status"
