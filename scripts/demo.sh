#!/usr/bin/env bash
# Builds ptzctl and the simulated driver ptzsim, starts ptzsim, sends it a
# short sequence of commands with ptzctl, shows what the simulator saw, and
# stops it again.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target ptzctl ptzsim

bin=build/default
log=$(mktemp)
"$bin/tools/ptzsim/ptzsim" >"$log" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; rm -f "$log"' EXIT
until grep -q listening "$log"; do
  kill -0 "$sim" 2>/dev/null || { echo "ptzsim did not start" >&2; exit 1; }
  sleep 0.05
done

run() {
  echo "\$ ptzctl $*"
  local status=0
  "$bin/src/ptzctl" "$@" || status=$?
  echo "(exit status $status)"
}
run -p 1 -t -1 -z 0 -l 1
sleep 1
run -p 0 -t 0 -r

kill -INT "$sim"
wait "$sim"
echo
echo "ptzsim's log:"
cat "$log"
