#!/usr/bin/env bash
# Builds ptzctl and the simulated driver ptzsim, starts ptzsim, sends it a
# short sequence of commands with ptzctl (a timed pan among them), shows what
# the simulator saw, and stops it again. The build's output goes to
# build/demo-build.log, shown only if the build fails.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mkdir -p build
log=build/demo-build.log
echo "building ptzctl and ptzsim (log: $log)"
if ! { cmake --preset default && cmake --build --preset default --target ptzctl ptzsim; } >"$log" 2>&1; then
  cat "$log"
  echo "demo: the build failed" >&2
  exit 1
fi

. scripts/lib/ptzsim.sh
bin=build/default
sim_log=$(mktemp)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -f "$sim_log" "$sim_log.err"' EXIT
start_ptzsim "$bin/tools/ptzsim/ptzsim" "$sim_log"

run() {
  echo "\$ ptzctl $*"
  local status=0
  "$bin/src/ptzctl" "$@" || status=$?
  echo "(exit status $status)"
}
run -p 1 -t -1 -l 1 -w 1 -p 0 -t 0  # pan and tilt for a second, light on
run -r -l 0

kill -INT "$sim_pid"
wait "$sim_pid"
sim_pid=
echo
echo "ptzsim's log:"
cat "$sim_log"
