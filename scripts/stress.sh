#!/usr/bin/env bash
# Runs test suites while the machine is saturated: stress-ng keeps twice as
# many CPU workers busy as there are cores for the whole run, so that every
# test sees a slow machine (and the aarch64 suite a slow, emulated one).
# Builds a preset that is not built yet.
# Usage: scripts/stress.sh [PRESET]...   (as root; default: default aarch64)
# Environment: STRESS_ROUNDS, the runs of each suite in a row (default 1);
#   every run must pass.
set -eu
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default aarch64)
rounds=${STRESS_ROUNDS:-1}

deps=(jq stress-ng)
for preset in "${presets[@]}"; do
  case $preset in aarch64*) deps+=(aarch64) ;; esac
done
scripts/install-deps.sh "${deps[@]}"

build() {  # build PRESET: configures and builds it, quietly unless it fails
  local log=build/stress-$1-build.log
  mkdir -p build
  { cmake --preset "$1" && cmake --build --preset "$1"; } >"$log" 2>&1 || {
    tail -30 "$log"
    echo "stress: building $1 failed (whole log: $log)" >&2
    exit 1
  }
}
# A cross build's scenarios use the native ptzsim.
for preset in "${presets[@]}"; do
  case $preset in aarch64*) [ -x build/default/tools/ptzsim/ptzsim ] || build default ;; esac
done
for preset in "${presets[@]}"; do
  echo "stress: building $preset"
  build "$preset"
done

workers=$((2 * $(nproc)))
stress-ng --cpu "$workers" --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT
echo "stress: $workers CPU workers on $(nproc) cores"

for round in $(seq "$rounds"); do
  for preset in "${presets[@]}"; do
    started=$SECONDS
    log=build/stress-$preset-$round.log
    if ctest --preset "$preset" >"$log" 2>&1; then
      echo "stress: $preset, run $round of $rounds: $(grep -o '[0-9]*% tests passed.*' "$log" | head -1) in $((SECONDS - started)) s"
      scripts/lib/skips.sh "build/$preset"
    else
      scripts/lib/failed-tests.sh "$log"
      echo "stress: $preset, run $round of $rounds failed (whole log: $log)" >&2
      exit 1
    fi
  done
done
