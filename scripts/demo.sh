#!/usr/bin/env bash
# Builds ptzctl and the simulated driver ptzsim, starts ptzsim, sends it a
# short sequence of commands with ptzctl (a timed pan among them), shows what
# the simulator saw, and stops it again. The output of the install and the
# build goes to build/demo-build.log, shown only if one fails.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib/progress.sh
mkdir -p build
log=build/demo-build.log
: >"$log"
echo "The first run installs packages and builds: a minute or a few (its output: $log)."
quietly "$log" "installing the Debian packages the build needs" scripts/install-deps.sh
quietly "$log" "configuring" cmake --preset default
quietly "$log" "building ptzctl and ptzsim" \
  cmake --build --preset default --target ptzctl ptzsim
echo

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
