#!/usr/bin/env bash
# Load: many ptzctl processes at once against one ptzsim. Every request must
# arrive exactly once, each process's calls in its own order over its own
# connection, and every process must exit 0. Prints the figures; exits 1 when
# a check fails.
# Usage: load.sh PTZCTL PTZSIM [PROCESSES]   (needs port 48057 and jq)
set -u
ptzctl=$1
ptzsim=$2
processes=${3:-100}
sequence=(-p 1 -t -1 -z 0 -l 1 -r)
expected="zmcPan:2 zmcTilt:0 zmcZoom:1 zmcLight:1 zmcReset:1"

work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../scripts/lib/ptzsim.sh"
start_ptzsim "$ptzsim" "$work/sim.log" --json || exit 1

started=$(date +%s%N)
pids=()
for i in $(seq "$processes"); do
  "$ptzctl" "${sequence[@]}" >"$work/out.$i" 2>&1 &
  pids+=($!)
done
exit_zero=0
for pid in "${pids[@]}"; do
  wait "$pid" && exit_zero=$((exit_zero + 1))
done
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
kill -TERM "$sim_pid"
wait "$sim_pid"
sim_pid=

requests=$(jq -s '[.[] | select(.method)] | length' "$work/sim.log")
# Per peer address: its calls in arrival order. Loopback lets a later process
# reuse the port of one that has closed, so a peer's calls are one or more
# whole sessions, one after the other; a process that lost a call, changed
# its order or spread it over two connections leaves a peer that is not.
jq -r -s '[.[] | select(.method)] | group_by(.peer)[] | map("\(.method):\(.value)") | join(" ")' \
  "$work/sim.log" >"$work/per_peer"
peers=0
in_order=0
while read -r calls_of_peer; do
  peers=$((peers + 1))
  words=($calls_of_peer)
  sessions=$((${#words[@]} / 5))
  whole=$(for _ in $(seq "$sessions"); do printf '%s ' "$expected"; done)
  [ "${whole% }" = "$calls_of_peer" ] && in_order=$((in_order + sessions))
done <"$work/per_peer"
summary_total=$(jq -s '.[] | select(.summary) | .summary.total' "$work/sim.log")

calls=$((processes * 5))
printf 'processes            %d\n' "$processes"
printf 'wall time            %d ms\n' "$elapsed_ms"
printf 'requests counted     %d of %d (ptzsim summary: %s)\n' "$requests" "$calls" "$summary_total"
printf 'peer addresses       %d (a port freed by one process may serve another)\n' "$peers"
printf 'in order, complete   %d\n' "$in_order"
printf 'exit status 0        %d\n' "$exit_zero"
printf 'requests per second  %d\n' "$((calls * 1000 / (elapsed_ms > 0 ? elapsed_ms : 1)))"

failed=0
for check in "$requests $calls" "$summary_total $calls" "$in_order $processes" \
             "$exit_zero $processes"; do
  set -- $check
  [ "$1" -eq "$2" ] || failed=$((failed + 1))
done
echo "$((4 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
