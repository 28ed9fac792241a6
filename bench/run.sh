#!/usr/bin/env bash
# Measures ptzctl as scripts use it, against ptzsim on loopback, and prints a
# table: whole-process wall time (median and spread, hyperfine) and peak
# resident memory (GNU time) for runs of 1, 5 and 50 options, static and
# dynamic, beside the raw HTTP/2 reference client; then the cost of one call
# inside a running process (Google Benchmark). First, how precisely -w waits.
# Usage: bench/run.sh   (as root on Debian 12; installs what it needs)
set -eu
cd "$(dirname "$0")/.."
: "${RUNS:=100}"

if [ -z "${PTZ_BENCH_INSIDE:-}" ]; then
  scripts/install-deps.sh hyperfine time jq libbenchmark-dev
  for preset in default dynamic; do
    cmake --preset "$preset" >/dev/null
  done
  cmake --build --preset default --target ptzctl ptzsim raw_h2_client in_private_network wait_error
  cmake --build --preset dynamic --target ptzctl call_latency
  # Port 48057 in a network of the benchmark's own, where the system allows.
  PTZ_BENCH_INSIDE=1 exec build/default/tests/in_private_network "$0" "$@"
fi

echo "Precision of -w (the gap between the requests before and after it, minus the wait):"
build/default/bench/wait_error build/default/src/ptzctl 50 0.1
build/default/bench/wait_error build/default/src/ptzctl 10 1
echo

work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
. scripts/lib/ptzsim.sh
start_ptzsim build/default/tools/ptzsim/ptzsim "$work/sim.log"

options() {  # options N: N options cycling through every kind
  local all=(-p 1 -t -1 -z 0 -l 1 -r) words=() i=0 n=0
  while [ "$n" -lt "$1" ]; do
    case ${all[$i]} in -r) words+=(-r); i=$(((i + 1) % 9)) ;;
      *) words+=("${all[$i]}" "${all[$((i + 1))]}"); i=$(((i + 2) % 9)) ;; esac
    n=$((n + 1))
  done
  echo "${words[*]}"
}

measure() {  # measure NAME COMMAND...: one table row, and the median in $median
  local name=$1
  shift
  hyperfine -N --warmup 10 --runs "$RUNS" --export-json "$work/h.json" "$*" >/dev/null 2>&1
  read -r median stddev min max < <(jq -r '.results[0] | "\(.median) \(.stddev) \(.min) \(.max)"' "$work/h.json")
  local peak=0
  for _ in 1 2 3 4 5; do
    rss=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  awk -v name="$name" -v median="$median" -v stddev="$stddev" -v min="$min" \
    -v max="$max" -v peak="$peak" 'BEGIN {
      printf "| %-26s | %9.2f | %4.2f | %6.2f – %-6.2f | %8.2f |\n",
             name, median * 1000, stddev * 1000, min * 1000, max * 1000, peak / 1024 }'

}

echo "$(date -u +%F) on $(nproc) cores, $(uname -m), $(. /etc/os-release && echo "$PRETTY_NAME"), $RUNS runs each"
echo
echo "| Run                        | median ms | σ ms | range ms        | peak MiB |"
echo "|----------------------------|----------:|-----:|-----------------|---------:|"
declare -A medians
for linking in default dynamic; do
  label=static
  [ "$linking" = dynamic ] && label=dynamic
  # No call at all: what gRPC's set-up and tear-down of the channel cost.
  measure "ptzctl $label, no option" build/$linking/src/ptzctl
  for n in 1 5 50; do
    # shellcheck disable=SC2046
    measure "ptzctl $label, $n option$([ "$n" -gt 1 ] && echo s)" build/$linking/src/ptzctl $(options "$n")
    medians[$linking.$n]=$median
  done
done
measure "raw HTTP/2 client, 5 calls" build/default/bench/raw_h2_client
medians[raw]=$median

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "5 options, default (static) ptzctl / raw client: $(ratio "${medians[default.5]}" "${medians[raw]}")x (target 2.5x)"
echo "5 options, dynamic ptzctl / raw client:          $(ratio "${medians[dynamic.5]}" "${medians[raw]}")x"
for linking in default dynamic; do
  awk -v linking="$linking" -v t1="${medians[$linking.1]}" -v t5="${medians[$linking.5]}" \
    -v t50="${medians[$linking.50]}" 'BEGIN {
      printf "%-7s ms per extra option: %.3f from 1 to 5, %.3f from 5 to 50\n",
             linking, (t5 - t1) / 4 * 1000, (t50 - t5) / 45 * 1000 }'
done
echo
echo "One call inside a running ptzctl (dynamic build, connection already open):"
build/dynamic/bench/call_latency --benchmark_min_time=1 2>/dev/null | grep -E '^(BM_|Benchmark|-)'
