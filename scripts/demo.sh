#!/usr/bin/env bash
# Builds ptzctl and the simulated driver ptzsim, starts ptzsim, sends it a
# short sequence of commands with ptzctl, shows what the simulator saw, and
# stops it again.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target ptzctl ptzsim

. scripts/lib/ptzsim.sh
bin=build/default
log=$(mktemp)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -f "$log" "$log.err"' EXIT
start_ptzsim "$bin/tools/ptzsim/ptzsim" "$log"

run() {
  echo "\$ ptzctl $*"
  local status=0
  "$bin/src/ptzctl" "$@" || status=$?
  echo "(exit status $status)"
}
run -p 1 -t -1 -z 0 -l 1
sleep 1
run -p 0 -t 0 -r

kill -INT "$sim_pid"
wait "$sim_pid"
sim_pid=
echo
echo "ptzsim's log:"
cat "$log"
