#!/usr/bin/env bash
# Builds ptzctl and the simulated driver ptzsim, runs two short ptzctl runs
# (a timed pan among them) under ptzsim, in a network of their own, and shows
# what the simulator saw (and draws it in build/demo-run.svg) and where the
# programs are. The output of the install and the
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

bin=build/default
ptzsim=$bin/tools/ptzsim/ptzsim
sim_log=$(mktemp)
trap 'rm -f "$sim_log"' EXIT
# ptzsim serves the runs in a network of its own, where they reach it at
# localhost:48057 whatever listens at this machine's port (a driver, another
# demo). Where the system allows no network namespace, it serves in this
# machine's network instead, whose port must then be free.
network=()
if ! "$ptzsim" -- true 2>/dev/null; then
  echo "(No network namespace here: ptzsim serves at this machine's port 48057.)"
  network=(--shared-network)
fi
# A run that fails fails the demo, after the log, naming the first that did.
status=0
# shellcheck disable=SC2016  # expanded by the inner shell
PTZCTL=$bin/src/ptzctl "$ptzsim" "${network[@]}" --log "$sim_log" --plot build/demo-run.svg -- bash -c '
  first_failure=0
  run() {
    echo "\$ ptzctl $*"
    local status=0
    "$PTZCTL" "$@" || status=$?
    echo "(exit status $status)"
    if [ "$status" -ne 0 ] && [ "$first_failure" -eq 0 ]; then
      first_failure=$status
      echo "demo: the run \"ptzctl $*\" failed with exit status $status" >&2
    fi
  }
  run -p 1 -t -1 -l 1 -w 1 -p 0 -t 0  # pan and tilt for a second, light on
  run -r -l 0
  exit "$first_failure"' || status=$?
echo
echo "ptzsim's log:"
cat "$sim_log"
echo "(a picture of the run, for a browser: build/demo-run.svg)"
echo
if [ "$status" -ne 0 ]; then
  echo "demo: failed with exit status $status (see above)" >&2
  exit "$status"
fi
echo "The programs are $bin/src/ptzctl and $ptzsim; try"
echo "  $ptzsim -- $bin/src/ptzctl -v -p 1 -w 0.5 -p 0"
