#!/usr/bin/env bash
# Interrupts ptzctl many times, the ways people and supervisors do, against
# ptzsim, and counts the runs that left an axis moving (ptzsim's summary) or
# did not end by the first signal. Prints one line per kind of interruption
# and fails if any run went wrong.
# Usage: interruption_soak.sh PTZCTL PTZSIM
#   Needs port 48057 to itself (run it in a private network), jq and
#   script(1). The number of runs of each kind can be changed with
#   SOAK_TIMEOUT, SOAK_HANGUP, SOAK_PAIRS (per pair), SOAK_RANDOM, SOAK_LATE,
#   SOAK_KILL, SOAK_NEXT, SOAK_STALLED and SOAK_SCRIPT. SOAK_SHARD=K/N makes only
#   the runs whose number (counted over all kinds from 0) is K modulo N, so
#   that N copies, each in a network of its own, share the runs.
set -u
ptzctl=$1
ptzsim=$2
: "${SOAK_TIMEOUT:=50}" "${SOAK_HANGUP:=30}" "${SOAK_PAIRS:=20}"
: "${SOAK_RANDOM:=500}" "${SOAK_LATE:=100}" "${SOAK_KILL:=20}" "${SOAK_STALLED:=5}"
: "${SOAK_SCRIPT:=20}" "${SOAK_NEXT:=30}" "${SOAK_SHARD:=0/1}"
shard=${SOAK_SHARD%/*}
shards=${SOAK_SHARD#*/}
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../../scripts/lib/ptzsim.sh"

log=$work/sim.log
failed=0

start_sim() {
  start_ptzsim "$ptzsim" "$log" --json "$@" 2>&1 || exit 1
}

# Stops ptzsim and sets `moving` to the axes it says were left moving ({}
# for none).
stop_sim() {
  kill -TERM "$sim_pid"
  wait "$sim_pid"
  sim_pid=
  moving=$(jq -c 'select(.summary) | .summary.left_moving' "$log")
}

# Starts ptzctl in the background with its output discarded, and sets pid.
# A background job of a script would start with SIGINT ignored, as a user's
# job would not; until env has started ptzctl, it still is.
started_ctl() { [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != env ]; }
start_ctl() {
  env --default-signal=INT "$ptzctl" "$@" >/dev/null 2>&1 &
  pid=$!
  wait_until 60 started_ctl
}

calls() {  # the calls ptzsim has logged, 0 before its log exists
  local count
  count=$(grep -c '"method"' "$log" 2>/dev/null)
  echo "${count:-0}"
}

# await_calls N: until ptzsim has logged N calls; 1 if it has not within a
# minute.
at_least_calls() { [ "$(calls)" -ge "$1" ]; }
await_calls() { wait_until 60 at_least_calls "$1"; }

signal_number() { kill -l "$1"; }

# check KIND RUN STATUS EXPECTED_STATUS: stops ptzsim, and counts the run
# as bad if it left an axis moving or ended with another status.
bad_runs=0
check() {
  stop_sim
  if [ "$3" != "$4" ] || [ "$moving" != "{}" ]; then
    bad_runs=$((bad_runs + 1))
    echo "  $1 run $2: exit status $3 (expected $4), left moving $moving"
  fi
}

# Whether the next run is this shard's, which then counts it.
run_number=0
runs_here=0
mine() {
  run_number=$((run_number + 1))
  [ $(((run_number - 1) % shards)) -eq "$shard" ] || return 1
  runs_here=$((runs_here + 1))
}

# report KIND [NOTE]: the runs of KIND that this shard made, and a note
# such as "slowest end: 12 ms".
report() {
  printf '%-58s %4d runs, %d bad%s\n' "$1" "$runs_here" "$bad_runs" "${2:+ ($2)}"
  [ "$bad_runs" -eq 0 ] || failed=1
  bad_runs=0
  runs_here=0
}

moves="-p 1 -t -1 -w 30 -p 0 -t 0"
# bash reports each background job that a signal ended, which here is the
# point; what goes wrong is reported on standard output.
exec 2>/dev/null

# coreutils timeout signals the child, then its process group.
for run in $(seq "$SOAK_TIMEOUT"); do
  mine || continue
  start_sim
  # shellcheck disable=SC2086
  timeout --preserve-status 0.5 "$ptzctl" $moves >/dev/null 2>&1
  status=$?
  check timeout "$run" "$status" 143
done
report "timeout 0.5 ptzctl $moves"

# Two signals 0 to 20 ms apart.
for pair in TERM:TERM INT:TERM HUP:INT TERM:HUP; do
  first=${pair%:*}
  second=${pair#*:}
  for run in $(seq "$SOAK_PAIRS"); do
    mine || continue
    start_sim
    # shellcheck disable=SC2086
    start_ctl $moves
    await_calls 2
    gap=$(printf '0.%03d' $((RANDOM % 21)))
    kill -"$first" "$pid"
    sleep "$gap"
    kill -"$second" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=$?
    check "$pair" "$run" "$status" $((128 + $(signal_number "$first")))
  done
  report "SIG$first, then SIG$second 0-20 ms later"
done

# A closed terminal: SIGHUP from the kernel and from the interactive shell.
# ptzctl runs in the foreground of bash on a pty, under a shell that only
# records its exit status (a caught signal is not passed on to ptzctl).
# An interactive bash on a pty, typed to through $work/keyboard, as a
# terminal emulator starts it: SIGINT not ignored, whatever this script's
# background jobs have.
mkfifo "$work/keyboard"
terminal() {
  exec env --default-signal=INT script -qfec "bash --norc --noprofile -i" /dev/null \
    <"$work/keyboard" >/dev/null 2>&1
}
for run in $(seq "$SOAK_HANGUP"); do
  mine || continue
  start_sim
  rm -f "$work/status"
  terminal &
  terminal=$!  # script, which holds the pty's master
  exec {keyboard}>"$work/keyboard"
  echo "bash -c 'trap : HUP; \"\$@\"; echo \$? >$work/status' _ $ptzctl -p 1 -t 1 -w 30 -p 0 -t 0" >&"$keyboard"
  await_calls 2
  kill -KILL "$terminal"  # the terminal goes
  wait "$terminal" 2>/dev/null
  exec {keyboard}>&-
  wait_until 60 test -s "$work/status"
  check hangup "$run" "$(cat "$work/status" 2>/dev/null)" 129
done
report "a closed terminal (bash -i on a pty) running ptzctl -p 1 -t 1 -w 30 -p 0 -t 0"

# One signal at a random moment of a random run against a slow driver.
options=("-p 1" "-p -1" "-p 0" "-t 1" "-t -1" "-t 0" "-z 1" "-z -1" "-z 0"
         "-l 1" "-l 0" "-r" "-w 0.01" "-w 0.03")
signals=(INT TERM HUP)
for run in $(seq "$SOAK_RANDOM"); do
  mine || continue
  delay=$((RANDOM % 16))
  start_sim --delay "$delay"
  words=""
  count=$((1 + RANDOM % 8))
  for _ in $(seq "$count"); do words="$words ${options[RANDOM % ${#options[@]}]}"; done
  # The last words stop everything, so that an uninterrupted run leaves
  # nothing moving; the wait keeps the run going until the signal.
  words="$words -w 30 -p 0 -t 0 -z 0"
  signal=${signals[RANDOM % 3]}
  # shellcheck disable=SC2086
  start_ctl $words
  sleep "$(printf '0.%03d' $((RANDOM % (count * (delay + 8) + 20))))"
  kill -"$signal" "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  check "random [$words] SIG$signal" "$run" "$status" $((128 + $(signal_number "$signal")))
done
report "SIGINT, SIGTERM or SIGHUP at random, --delay 0-15"

# A signal about when a short run ends (its last call answered, the final
# word to the guardian, the exit): a run that ends by the signal has sent its
# stops; one that ended first may leave its move, its last word.
by_signal=0
for run in $(seq "$SOAK_LATE"); do
  mine || continue
  start_sim --delay 15
  # Started directly, so that the delay counts from its start (SIGTERM is
  # not ignored in a background job).
  "$ptzctl" -t 1 >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '0.%03d' $((10 + RANDOM % 71)))"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  stop_sim
  if [ "$status" -eq 0 ]; then continue; fi
  by_signal=$((by_signal + 1))
  if [ "$status" -ne 143 ] || [ "$moving" != "{}" ]; then
    bad_runs=$((bad_runs + 1))
    echo "  late run $run: exit status $status, left moving $moving"
  fi
done
report "SIGTERM 10-80 ms into ptzctl -t 1, --delay 15" "$by_signal ended by it"

# SIGKILL: the guardian sends the stops.
slowest=0
for run in $(seq "$SOAK_KILL"); do
  mine || continue
  start_sim
  # shellcheck disable=SC2086
  start_ctl $moves
  await_calls 2
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  started=$(date +%s%N)
  await_calls 4 || echo "  kill run $run: no stops within a minute"
  elapsed=$((($(date +%s%N) - started) / 1000000))
  [ "$elapsed" -gt "$slowest" ] && slowest=$elapsed
  check kill "$run" "$status" 137
done
report "SIGKILL to ptzctl $moves" "slowest stops: $slowest ms"

# SIGKILL, and the next run at once: the killed run's stops come before the
# next run's move, which is what is left moving.
for run in $(seq "$SOAK_NEXT"); do
  mine || continue
  start_sim
  timeout -s KILL 0.4 "$ptzctl" -p 1 -w 30 -p 0
  status=$?
  "$ptzctl" -p -1
  stop_sim
  if [ "$status" != 137 ] || [ "$moving" != '{"pan":"nega"}' ]; then
    bad_runs=$((bad_runs + 1))
    echo "  next run $run: exit status $status (expected 137), left moving $moving;" \
      "calls: $(jq -r 'select(.method) | "\(.method) \(.value) \(.code)"' "$log" | paste -sd ' ')"
  fi
done
report "timeout -s KILL 0.4 ptzctl -p 1 -w 30 -p 0; ptzctl -p -1"

# A reader that stays and never reads: the pipe is full before ptzctl
# writes its failure line.
mkfifo "$work/stalled"
slowest=0
for run in $(seq "$SOAK_STALLED"); do
  mine || continue
  start_sim --fail "zmcTilt=14:driver busy"
  exec {reader}<>"$work/stalled"  # never reads
  head -c 65536 /dev/zero >&"$reader"  # what a pipe holds
  # shellcheck disable=SC2086
  "$ptzctl" $moves >"$work/stalled" 2>/dev/null &
  pid=$!
  await_calls 2
  started=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  elapsed=$((($(date +%s%N) - started) / 1000000))
  exec {reader}<&-
  [ "$elapsed" -gt "$slowest" ] && slowest=$elapsed
  [ "$elapsed" -le 5000 ] || echo "  stalled run $run: ended after $elapsed ms"
  check stalled "$run" "$status" 143
done
report "SIGTERM with standard output full" "slowest end: $slowest ms"

# Ctrl-C typed on the terminal of a script that runs ptzsim in the
# background: ptzsim gets the SIGINT too, and must still answer the stops.
cat >"$work/script.sh" <<SCRIPT
"$ptzsim" --json >"$log" &
until grep -q listening "$log" 2>/dev/null; do sleep 0.01; done
"$ptzctl" -p 1 -t 1 -w 30 -p 0 -t 0
SCRIPT
for run in $(seq "$SOAK_SCRIPT"); do
  mine || continue
  rm -f "$log"
  terminal &
  terminal=$!
  exec {keyboard}>"$work/keyboard"
  echo "bash $work/script.sh" >&"$keyboard"
  await_calls 2
  printf '\003' >&"$keyboard"  # Ctrl-C; the terminal stays open
  wait_until 60 grep -q summary "$log"
  kill -KILL "$terminal"
  wait "$terminal"
  exec {keyboard}>&-
  moving=$(jq -c 'select(.summary) | .summary.left_moving' "$log")
  stops=$(jq -r 'select(.method and .value == 1) | "\(.method) \(.replied)"' "$log" | paste -sd ' ')
  if [ "$moving" != "{}" ] || [ "$stops" != "zmcPan true zmcTilt true" ]; then
    bad_runs=$((bad_runs + 1))
    echo "  script run $run: left moving $moving, stops $stops"
  fi
done
report "Ctrl-C on a pty: a script running ptzsim & and ptzctl"

exit "$failed"
