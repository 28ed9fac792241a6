#!/usr/bin/env bash
# What a person does with ptzsim and ptzctl from a shell: start the simulator,
# run ptzctl, read the simulator's log and ptzctl's lines and exit status.
# Usage: scenarios.sh PTZCTL PTZSIM [NAME]...   (needs port 48057 and jq)
#   Runs the scenarios NAME (of the functions scenario_NAME), or all.
set -u
ptzctl=$1
ptzsim=$2
work=$(mktemp -d)
sim_pid=
user_bin=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work" ${user_bin:+"$user_bin"}' EXIT

passed=0
failed=0
skipped=0
scenario=

expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: %s\n  expected: %s\n  actual:   %s\n' "$scenario" "$1" "$2" "$3"
  fi
}

. "$(dirname "$0")/../../scripts/lib/ptzsim.sh"

start_sim() {  # start_sim [PTZSIM OPTION]...: runs until stop_sim, logs JSON
  start_ptzsim "$ptzsim" "$work/sim.log" --json "$@" && return 0
  echo "FAIL $scenario: ptzsim did not start"
  exit 1
}

stop_sim() {  # stop_sim [SIGNAL]: sets sim_status
  kill -"${1:-TERM}" "$sim_pid"
  wait "$sim_pid" 2>/dev/null  # without bash's note of a killed job
  sim_status=$?
  sim_pid=
}

ctl() {  # ctl [OPTION]...: sets out, err, status
  "$ptzctl" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# Until something listens at 127.0.0.1:48057, for a ptzsim whose log tells
# nothing (or a minute has passed).
socket_listening() { grep -qE '^ *[0-9]+: 0100007F:BBB9 0+:0000 0A ' /proc/net/tcp; }
await_listening() { wait_until 60 socket_listening; }

calls() {  # the simulator's log: method, request value and status code per call
  jq -r 'select(.method) | "\(.method) \(.value) \(.code)"' "$work/sim.log" | paste -sd ' '
}

logged() { jq -r "select(.method) | $1" "$work/sim.log" | paste -sd ' '; }

# expect_logged WHAT EXPECTED COMMAND [ARG]...: ptzsim writes its log on a
# thread of its own, so the line of a call can land just after its reply has
# ended ptzctl; this waits (half a minute at most) for COMMAND to print
# EXPECTED from a running simulator's log, then checks it.
expect_logged() {
  local what=$1
  log_expected=$2
  shift 2
  wait_until 30 prints_log_expected "$@"
  expect "$what" "$log_expected" "$("$@")"
}
prints_log_expected() { [ "$("$@")" == "$log_expected" ]; }

expect_match() {  # expect_match WHAT REGEX ACTUAL
  if [[ $3 =~ $2 ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: %s\n  expected to match: %s\n  actual:   %s\n' "$scenario" "$1" "$2" "$3"
  fi
}

# expect_logged_match WHAT REGEX COMMAND [ARG]...: expect_logged for what
# varies from run to run, such as the stops sent again while a driver fails
# them.
expect_logged_match() {
  local what=$1
  log_pattern=$2
  shift 2
  wait_until 30 prints_log_matching "$@"
  expect_match "$what" "$log_pattern" "$("$@")"
}
prints_log_matching() { [[ $("$@") =~ $log_pattern ]]; }

# Whether PID has taken SIGNAL (a name) sent to it: no longer pending.
signal_taken() {
  local pending
  pending=$(awk '/^ShdPnd:/ { print $2 }' "/proc/$1/status") || return 0
  (( (16#$pending >> ($(kill -l "$2") - 1) & 1) == 0 ))
}
calls_logged() { [ "$(logged .method | wc -w)" -ge "$1" ]; }

patrol() { PATH="$(dirname "$ptzctl"):$PATH" "$(dirname "$0")/../../examples/patrol.sh" "$@"; }
last_unit() { jq -r 'select(.method) | "\(.unit.pan.position) \(.unit.light)"' "$work/sim.log" | tail -1; }

# patrol_failing FAULT OUTPUT CALLS: one round of the patrol against a driver
# with FAULT; it must end with the failed run's status, and the reset and the
# light's switching off must still go out. OUTPUT (its lines joined by
# spaces) and CALLS are patterns.
patrol_failing() {
  start_sim --fail "$1"
  patrol 1 0.1 >"$work/out" 2>&1
  expect "exit status of the failed run" 2 "$?"
  expect_match "output" "$2" "$(paste -sd ' ' "$work/out")"
  expect_logged_match "calls" "$3" logged .method
  expect "the light at the end" false "$(jq -r 'select(.method) | .unit.light' "$work/sim.log" | tail -1)"
  stop_sim
}

controller() { PATH="$(dirname "$ptzctl"):$PATH" "$(dirname "$0")/../../examples/controller.sh" "$@"; }

# A command run on a terminal of its own (a pty), its output as the terminal
# shows it.
on_terminal() { script -qec "$*" /dev/null </dev/null | tr -d '\r'; }

scenario_in_order() {
  scenario="a sequence arrives in order and the unit follows it"
  start_sim
  ctl -p 1 -t -1 -z 0 -l 1 -r
  expect "exit status" 0 "$status"
  expect "output" "" "$out$err"
  expect_logged "calls" "zmcPan 2 0 zmcTilt 0 0 zmcZoom 1 0 zmcLight 1 0 zmcReset 1 0" calls
  expect "replies" "true true true true true" "$(logged .state)"
  expect "light after the run" "true" "$(logged .unit.light | awk '{print $NF}')"
  expect "one connection" 1 "$(logged .peer | tr ' ' '\n' | sort -u | wc -l)"
  stop_sim TERM
  expect "ptzsim's exit status" 0 "$sim_status"
  expect "summary" '{"zmcPan":1,"zmcTilt":1,"zmcZoom":1,"zmcFocus":0,"zmcLight":1,"zmcReset":1,"total":5,"not_delivered":0,"overlaps":[],"left_moving":{}}' \
    "$(jq -c 'select(.summary) | .summary' "$work/sim.log")"
}

scenario_motion_and_reset() {
  scenario="the unit moves while its motion is on, and reset brings it home"
  start_sim
  ctl -p 1
  sleep 0.5  # half a second of motion
  ctl -p 0
  wait_until 60 calls_logged 2
  expect "pan stopped away from home" "stop yes" \
    "$(jq -r 'select(.method) | "\(.unit.pan.motion) \(if .unit.pan.position > 5 then "yes" else "no" end)"' "$work/sim.log" | tail -1)"
  ctl -r
  wait_until 60 calls_logged 3
  expect "after reset" "stop 0" "$(jq -r 'select(.method) | "\(.unit.pan.motion) \(.unit.pan.position)"' "$work/sim.log" | tail -1)"
  stop_sim INT
  expect "ptzsim's exit status after SIGINT" 0 "$sim_status"
}

scenario_timed_pan() {
  scenario="a timed pan stops itself, over one connection"
  start_sim
  ctl -p 1 -t -1 -w 0.4 -p 0 -t 0
  expect "exit status" 0 "$status"
  expect_logged "calls" "zmcPan 2 0 zmcTilt 0 0 zmcPan 1 0 zmcTilt 1 0" calls
  expect "one connection" 1 "$(logged .peer | tr ' ' '\n' | sort -u | wc -l)"
  expect "panned for the wait" "yes" \
    "$(jq -r 'select(.method) | .unit.pan.position' "$work/sim.log" | tail -1 | awk '{ print ($1 >= 11.5) ? "yes" : "no, " $1 }')"
  stop_sim
  expect "nothing left moving" "{}" "$(jq -c 'select(.summary) | .summary.left_moving' "$work/sim.log")"
}

scenario_left_moving() {
  scenario="ptzsim names the axes a script forgot to stop"
  start_sim
  ctl -p 1 -z -1 -t 1 -t 0
  stop_sim
  expect "left moving" '{"pan":"posi","zoom":"nega"}' "$(jq -c 'select(.summary) | .summary.left_moving' "$work/sim.log")"
  start_ptzsim "$ptzsim" "$work/text.log" || exit 1
  ctl -z 1
  stop_sim
  expect "left moving, as text" "left moving: zoom posi" "$(grep -o 'left moving: .*' "$work/text.log")"
}

scenario_sigterm_in_a_wait() {
  scenario="SIGTERM in a wait stops what was moving and ends the run by the signal"
  start_sim
  "$ptzctl" -p -1 -z 1 -z 0 -w 30 -t 1 >"$work/out" 2>"$work/err" &
  ctl_pid=$!
  wait_until 60 calls_logged 3
  kill -TERM "$ctl_pid"
  wait "$ctl_pid"
  expect "exit status" 143 "$?"
  # The third call is cancelled if its reply was still on its way.
  expect "output" "" "$(grep -v '^1: ' "$work/out"; cat "$work/err")"
  expect_logged "calls" "zmcPan 0 0 zmcZoom 2 0 zmcZoom 1 0 zmcPan 1 0" calls
  stop_sim
  expect "nothing left moving" "{}" "$(jq -c 'select(.summary) | .summary.left_moving' "$work/sim.log")"
}

scenario_driver_restarted() {
  scenario="a driver killed during a wait and back 0.2 s later gets the calls after it"
  # The new driver must be listening before the wait ends, which a loaded
  # machine may not manage in 2 s: an attempt whose driver came back later
  # than half a second before the wait's end proves nothing, and is made
  # again with a longer wait.
  # ptzsim logs a call before its reply goes out, so the kill waits for
  # ptzctl to tell (with -v) that the reply has come: in a file removed
  # first, since the attempt before left that line in it and the new ptzctl
  # may not have truncated it yet.
  local seconds back_ms moved ctl_status
  for seconds in 2 4 8 16; do
    start_sim
    rm -f "$work/out" "$work/err"
    "$ptzctl" -v -p 1 -w "$seconds" -p 0 -l 1 >"$work/out" 2>"$work/err" &
    ctl_pid=$!
    wait_until 60 grep -qs "^ptzctl: zmcPan posi -> state true" "$work/err"
    moved=$(date +%s%N)  # the wait began before this
    stop_sim KILL
    sleep 0.2
    start_sim
    back_ms=$((($(date +%s%N) - moved) / 1000000))
    wait "$ctl_pid"
    ctl_status=$?
    [ "$back_ms" -ge $((seconds * 1000 - 500)) ] || break
    stop_sim
  done
  expect "exit status" 0 "$ctl_status"
  expect "output" "zmcPan posi -> state true, wait, zmcPan stop -> state true, zmcLight on -> state true" \
    "$(cat "$work/out" "$work/err" | sed -E "s/^ptzctl: //; s/ in [0-9.]+ ms$//; s/^wait .*/wait/" | paste -sd , | sed "s/,/, /g")"
  expect_logged "calls to the new driver" "zmcPan 1 0 zmcLight 1 0" calls
  stop_sim
}

scenario_patrol() {
  scenario="the example patrol sweeps, stops and goes home"
  start_sim
  patrol 2 0.1 >"$work/out" 2>&1
  expect "exit status" 0 "$?"
  expect "output" "" "$(cat "$work/out")"
  expect "calls" "zmcLight zmcPan zmcPan zmcPan zmcPan zmcPan zmcPan zmcPan zmcPan zmcReset zmcLight" \
    "$(logged .method)"
  stop_sim
  expect "nothing left moving" "{}" "$(jq -c 'select(.summary) | .summary.left_moving' "$work/sim.log")"
}

scenario_patrol_failing() {
  scenario="the example patrol, failing, still resets the unit and switches its light off"
  # Each of the four pan calls of the sweep fails, and each failed stop is
  # sent again during the second's wait after it; the sweep is that run's
  # end.
  patrol_failing "zmcPan=14:driver busy" "^14: driver busy( 14: driver busy){3,}$" \
    "^zmcLight zmcPan zmcPan( zmcPan)+ zmcPan zmcPan( zmcPan)+ zmcReset zmcLight$"
  patrol_failing "zmcReset=14:driver busy" "^14: driver busy$" \
    "^zmcLight zmcPan zmcPan zmcPan zmcPan zmcReset zmcLight$"
}

scenario_patrol_interrupted() {
  scenario="the example patrol, interrupted, stops the unit and leaves it home with its light off"
  start_sim
  # In a process group of its own, as a terminal's foreground job would be.
  PATH="$(dirname "$ptzctl"):$PATH" setsid "$(dirname "$0")/../../examples/patrol.sh" 0 30 \
    >"$work/out" 2>&1 &
  patrol_pid=$!
  wait_until 60 calls_logged 2
  kill -TERM -- "-$patrol_pid"
  wait "$patrol_pid"
  expect "ended by SIGTERM" 143 "$?"
  expect_logged "calls" "zmcLight 1 0 zmcPan 2 0 zmcPan 1 0 zmcReset 1 0 zmcLight 0 0" calls
  expect "the unit at the end" "0 false" "$(last_unit)"
  stop_sim
}

scenario_controller() {
  scenario="the example controller moves while its words repeat, and stops at the end"
  pan_stopped() { [ "$(logged 'select(.method == "zmcPan" and .value == 1) | 1')" = 1 ]; }
  start_sim
  {
    echo right
    sleep 0.2
    echo right
    echo bogus
    echo light
    # The pan's hold runs out before the next word, however slowly ptzctl
    # starts (an emulated, loaded machine): the words wait for its stop.
    sleep 1.2
    wait_until 120 pan_stopped
    echo up
    echo quit
    echo left
  } | controller 1 >"$work/out" 2>"$work/err"
  expect "exit status" 0 "$?"
  expect "output" "" "$(cat "$work/out")"
  expect "standard error" "controller.sh: no such word: bogus" "$(cat "$work/err")"
  # The pan's hold runs out in the pause; the end of the words stops the tilt.
  expect_logged "calls" "zmcPan 2 0 zmcPan 2 0 zmcLight 1 0 zmcPan 1 0 zmcTilt 2 0 zmcTilt 1 0" calls
  stop_sim
  expect "nothing left moving" "{}" "$(jq -c 'select(.summary) | .summary.left_moving' "$work/sim.log")"
}

scenario_failing_method() {
  scenario="a failing method is reported and the run goes on"
  start_sim --fail "zmcTilt=14:driver busy"
  ctl -p 1 -t 1 -z 1
  expect "exit status" 2 "$status"
  expect "output" "14: driver busy" "$out"
  expect "standard error" "" "$err"
  expect_logged "calls" "zmcPan 2 0 zmcTilt 2 14 zmcZoom 2 0" calls
  expect "tilt left alone" "stop" "$(logged .unit.tilt.motion | awk '{print $NF}')"
  stop_sim
}

scenario_unimplemented_and_no_reply() {
  scenario="an unimplemented method and a reply that never comes"
  start_sim --unimplemented zmcReset --no-reply zmcLight
  ctl -r -l 1 -p 1
  expect "exit status" 2 "$status"
  expect "output" "12: 
12: No message returned for unary request" "$out"
  expect_logged "replies sent" "false false true" logged .replied
  stop_sim
}

scenario_slow_driver() {
  scenario="a slow driver is waited for"
  start_sim --delay 300
  started=$(date +%s%N)
  ctl -p 1
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  expect "exit status" 0 "$status"
  expect "waited for the answer" yes "$([ "$elapsed_ms" -ge 300 ] && echo yes || echo "no, ${elapsed_ms} ms")"
  stop_sim
}

scenario_bad_option() {
  scenario="a bad option after good ones"
  start_sim
  ctl -p 1 -x -r
  expect "exit status" 1 "$status"
  expect "standard error" "$ptzctl: invalid option -- 'x'
Usage: $ptzctl -p <pan> -t <tilt> -z <zoom> -l <light>" "$err"
  expect_logged "calls" "zmcPan 2 0" calls
  stop_sim
}

scenario_no_driver() {
  scenario="no driver listening"
  ctl -p 1 -r
  expect "exit status" 2 "$status"
  expect "one code 14 line per option" "14: failed to connect to all addresses 14: failed to connect to all addresses" \
    "$(printf '%s\n' "$out" | cut -d';' -f1 | paste -sd ' ')"
}

scenario_ptzsim_refusals() {
  scenario="ptzsim refuses what it cannot do"
  start_sim
  taken="--listen 127.0.0.1:48057"
  # Where the system has IPv6 loopback, ptzsim holds ::1 too, where ptzctl
  # tries first.
  grep -q '"\[::1\]:48057"' "$work/sim.log" && taken="$taken --listen [::1]:48057"
  for args in "--bogus" "--fail zmcPan" "--fail zmcPin=3" "--delay soon" "--listen localhost:48057" \
    $taken "--fail zmcPan=3 --no-reply zmcPan" "--help=x"; do
    # shellcheck disable=SC2086
    "$ptzsim" $args >"$work/refused.out" 2>"$work/refused.err"
    expect "exit status of ptzsim $args" 1 "$?"
    expect "a reason for ptzsim $args" yes "$(grep -q "^$ptzsim: " "$work/refused.err" && echo yes || cat "$work/refused.err")"
  done
  stop_sim
}

scenario_out_of_descriptors() {
  scenario="running out of descriptors pauses accepting, never for good"
  printf '#!/bin/sh\nulimit -n 64\nexec "%s" "$@"\n' "$ptzsim" >"$work/ptzsim-64"
  chmod +x "$work/ptzsim-64"
  start_ptzsim "$work/ptzsim-64" "$work/sim.log" --json || exit 1
  connections=()
  for _ in $(seq 80); do
    exec {fd}<>/dev/tcp/127.0.0.1/48057 && connections+=("$fd")
  done
  expect "idle connections opened" 80 "${#connections[@]}"
  # Until ptzsim has run out of descriptors and paused.
  out_of_descriptors() { [ "$(ls "/proc/$sim_pid/fd" | wc -l)" -ge 60 ]; }
  wait_until 60 out_of_descriptors
  for fd in "${connections[@]}"; do exec {fd}>&-; done
  ctl -p 1 -p 0
  expect "exit status once descriptors are free" 0 "$status"
  expect "output" "" "$out$err"
  stop_sim
  expect "calls" "zmcPan 2 0 zmcPan 1 0" "$(calls)"
}

scenario_log_reader_gone() {
  scenario="ptzsim serves on when its log reader has gone"
  {
    "$ptzsim" --json 2>"$work/sim.err" &
    echo $! >"$work/sim.pid"
    wait $!
    echo $? >"$work/sim.status"
  } | head -1 >"$work/head.out" &
  wait_until 60 listening_in "$work/head.out"
  ctl -p 1 -r -l 1
  expect "exit status" 0 "$status"
  expect "output" "" "$out$err"
  kill -TERM "$(cat "$work/sim.pid")"
  wait
  expect "ptzsim's exit status" 2 "$(cat "$work/sim.status")"
  expect "the loss, then why the status is 2" "ptzsim: cannot write the log (Broken pipe); serving goes on
ptzsim: exit status 2: the log was not written in full" "$(cat "$work/sim.err")"
  for sink in /dev/full closed; do
    if [ "$sink" = closed ]; then "$ptzsim" >&- 2>"$work/sim.err" & else "$ptzsim" >"$sink" 2>"$work/sim.err" & fi
    sim_pid=$!
    await_listening
    ctl -r
    expect "exit status with standard output $sink" 0 "$status"
    stop_sim
    expect "ptzsim's exit status with standard output $sink" 2 "$sim_status"
    expect "the loss is reported ($sink)" 1 "$(grep -c 'cannot write the log' "$work/sim.err")"
  done
}

scenario_second_signal() {
  scenario="a signal a second after the first ends the wait for delayed answers"
  # ptzsim holds the call only once its request has arrived, which nothing
  # shows before the call is answered. An attempt in which ptzsim ended with
  # no call logged at all (the request came too late, on a busy machine)
  # proves nothing and is made again; one with the call logged is a fault.
  held=no
  for _ in $(seq 5); do
    start_sim --delay zmcPan=20000
    "$ptzctl" -p 1 >"$work/out" 2>&1 &
    ctl_pid=$!
    # Until ptzctl's connection is open: the connections already open are
    # served on after a signal.
    until grep -qE '^ *[0-9]+: [0-9A-F]+:BBB9 [0-9A-F]+:[0-9A-F]+ 01 ' /proc/net/tcp /proc/net/tcp6; do
      sleep 0.01
    done
    kill -INT "$sim_pid"
    # Two signals sent back to back may merge into one: the second goes once
    # ptzsim has taken the first, within a second of it.
    wait_until 60 signal_taken "$sim_pid" INT
    kill -INT "$sim_pid"
    # The rule is about time: the next signal must come a second after the first.
    sleep 1.1
    if kill -0 "$sim_pid" 2>/dev/null; then
      held=yes
      break
    fi
    wait "$sim_pid"
    sim_pid=
    wait "$ctl_pid"
    [ -z "$(logged .method)" ] || break
  done
  expect "still waiting after the signals of one interruption" yes "$held"
  if [ "$held" = yes ]; then
    started=$(date +%s%N)
    stop_sim INT
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
    expect "ptzsim's exit status" 0 "$sim_status"
    # Well before the wind-down's 5 s limit, which the held call would reach.
    expect "stopped at once" yes "$([ "$elapsed_ms" -lt 4000 ] && echo yes || echo "no, ${elapsed_ms} ms")"
    expect "the held call, not delivered" "zmcPan ptzsim stopped" "$(logged '"\(.method) \(.client_gone)"')"
    expect "summary" 1 "$(jq 'select(.summary) | .summary.not_delivered' "$work/sim.log")"
    wait "$ctl_pid"
    expect "ptzctl's exit status" 2 "$?"
  fi
}

scenario_log_reader_stalled() {
  scenario="a log reader that stops reading holds no call"
  mkfifo "$work/log.fifo"
  exec {stalled}<>"$work/log.fifo"  # open, and never read
  "$ptzsim" --json >"$work/log.fifo" 2>"$work/sim.err" &
  sim_pid=$!
  await_listening
  hundred=$(for _ in $(seq 20); do printf -- '-p 1 -t -1 -z 1 -l 1 -r '; done)
  bad_runs=0
  for _ in $(seq 20); do
    # shellcheck disable=SC2086
    "$ptzctl" $hundred >"$work/out" 2>&1 || bad_runs=$((bad_runs + 1))
    [ -s "$work/out" ] && bad_runs=$((bad_runs + 1))
  done
  expect "2000 calls answered" 0 "$bad_runs"
  started=$(date +%s%N)
  stop_sim TERM
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  exec {stalled}<&-
  expect "ptzsim's exit status" 2 "$sim_status"
  # Half a second of wind-down and a second for the log; ended, not held.
  expect "ended within its bound" yes "$([ "$elapsed_ms" -lt 10000 ] && echo yes || echo "no, ${elapsed_ms} ms")"
  expect "the loss, then why the status is 2" "ptzsim: cannot write the log (its reader has not taken it for 1 s)
ptzsim: exit status 2: the log was not written in full" "$(cat "$work/sim.err")"
}

scenario_command_in_own_network() {
  scenario="a command in a network of its own"
  # Where the system makes no namespace (a container's seccomp profile),
  # ptzsim says so and runs nothing.
  if ! "$ptzsim" -- true 2>"$work/err" && grep -q 'cannot make a network of its own' "$work/err"; then
    echo "SKIP $scenario: $(cat "$work/err")"
    skipped=$((skipped + 1))
    return
  fi
  PATH="$(dirname "$ptzctl"):$PATH"
  for case in "0:ptzctl -p 1 -w 0.1 -p 0" "3:ptzctl -p 1" "7:exit 7" "0:true" \
    "139:kill -SEGV \$\$"; do
    "$ptzsim" -- sh -c "${case#*:}" >"$work/out" 2>"$work/err"
    expect "exit status of ptzsim -- sh -c '${case#*:}'" "${case%%:*}" "$?"
  done
  out=$("$ptzsim" --json --log "$work/cmd.log" -- sh -c 'echo hello; ptzctl -r' 2>"$work/err")
  expect "the command's output is its own" hello "$out"
  expect "nothing else on standard error" "" "$(cat "$work/err")"
  expect "the log" "zmcReset true" "$(jq -r 'select(.method) | "\(.method) \(.value == 1)"' "$work/cmd.log")"
  expect "without --log, the log on standard error" 1 \
    "$("$ptzsim" -- ptzctl -r 2>&1 >/dev/null | grep -c 'zmcReset true -> state true')"
  expect "a command that cannot run" 127 "$("$ptzsim" -- no-such-command 2>/dev/null; echo $?)"
  # Two at once, as root and as an ordinary user, each with port 48057 of
  # its own; the scenarios' own ptzsim is not running.
  user_run=("$ptzsim")
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  if command -v setpriv >/dev/null && [ "$(id -u)" -eq 0 ]; then
    # The build tree may be where the user cannot go (a clone in root's home):
    # copies of the programs where it can, when they are programs and not
    # the emulator's wrappers.
    user_bin=$(mktemp -d /tmp/ptz-user.XXXXXX)
    chmod 755 "$user_bin"
    for program in "$ptzsim" "$ptzctl"; do
      [ "$(head -c 4 "$program")" = $'\x7fELF' ] && cp "$program" "$user_bin/"
    done
    if ! as_user true 2>"$work/user.err"; then
      echo "SKIP $scenario, as an ordinary user: $(cat "$work/user.err")"
    elif ! as_user env PATH="$user_bin:$PATH" sh -c 'ptzsim --version && ptzctl --version' >/dev/null 2>"$work/user.err"; then
      echo "SKIP $scenario, as an ordinary user: cannot run the programs ($(head -1 "$work/user.err"))"
    else
      user_run=(as_user env PATH="$user_bin:$PATH" ptzsim)
      "${user_run[@]}" -- true 2>"$work/user.err"
      user_status=$?
      if [ "$user_status" -ne 0 ]; then
        # In a chroot the kernel makes no user namespace for an ordinary user:
        # ptzsim says why and exits 1, and root runs the second one instead.
        expect "an ordinary user without a namespace of its own" \
          "1 ptzsim: cannot make a network of its own: the system or its container allows no new namespaces" \
          "$user_status $(sed 's|^.*ptzsim:|ptzsim:|; s| (unshare.*||' "$work/user.err")"
        user_run=("$ptzsim")
      fi
    fi
  fi
  "$ptzsim" -- sh -c 'ptzctl -p 1 -w 0.5 -p 0' >/dev/null 2>&1 &
  first=$!
  "${user_run[@]}" -- sh -c 'ptzctl -p 1 -w 0.5 -p 0' >/dev/null 2>"$work/user.err"
  expect "the second of two at once" 0 "$?"
  wait "$first"
  expect "the first of two at once" 0 "$?"
  expect "the log on standard error" "left moving: none" "$(grep -o 'left moving: .*' "$work/user.err")"

  # Root without CAP_SYS_ADMIN, as in many containers, makes a user namespace
  # as an ordinary user does.
  if ! command -v capsh >/dev/null || [ "$(id -u)" -ne 0 ]; then
    echo "SKIP $scenario, as root without CAP_SYS_ADMIN: needs root and capsh"
  elif ! capsh --drop=cap_sys_admin -- -c 'unshare --user --map-root-user --net true' 2>/dev/null; then
    # A chroot, for one, or a system with user namespaces turned off.
    echo "SKIP $scenario, as root without CAP_SYS_ADMIN: this system gives such a process no user namespace"
  else
    capsh --drop=cap_sys_admin -- -c '"$0" -- sh -c "ptzctl -p 1 -w 0.1 -p 0"' "$ptzsim" >/dev/null 2>"$work/err"
    expect "as root without CAP_SYS_ADMIN" "0 left moving: none" "$? $(grep -o 'left moving: .*' "$work/err")"
  fi
}

scenario_terminal_warnings() {
  scenario="on a terminal, ptzctl warns of mistakes and makes the same calls"
  start_sim
  expect "what the terminal shows" "ptzctl: ignored 'pan': not options
ptzctl: -l 'on' is not a number; read as 0 (off)
ptzctl: -p '1x' has text after its number; read as 1 (posi)" "$(on_terminal "$ptzctl" -l on -p 1x pan)"
  ctl -l on -p 1x pan
  expect "redirected, nothing" "0" "$status$out$err"
  stop_sim
  expect "calls, the same both ways" "zmcLight 0 0 zmcPan 2 0 zmcLight 0 0 zmcPan 2 0" "$(calls)"
}

scenario_terminal_hint() {
  scenario="on a terminal, a run that found no driver ends with one hint"
  # With ptzsim installed, the hint suggests it.
  shown=$(PATH="$(dirname "$ptzsim"):$PATH" on_terminal "$ptzctl" -p 1 -p 0)
  expect "two failure lines, then the hint" "14: failed to connect to all addresses
14: failed to connect to all addresses
ptzctl: nothing listens at localhost:48057 (connection refused): is the driver service running? try 'ptzsim' to simulate one" \
    "$(printf '%s\n' "$shown" | sed 's/\(addresses\);.*/\1/')"
  ctl -p 1 -p 0
  expect "redirected: exit status 2 and no hint" "2 " "$status $err"
}

scenario_json_session_program() {
  scenario="a program drives a --json session line by line, as the README's client does"
  if ! command -v python3 >/dev/null; then
    echo "skipped: $scenario: no python3"
    skipped=$((skipped + 1))
    return
  fi
  start_sim
  # Each answer must come while ptzctl still runs, before the next line:
  # one that came only at the end of input would hang the program here.
  PTZCTL=$ptzctl PYTHONPATH="$(dirname "$0")/../../examples" timeout 120 python3 - >"$work/out" 2>"$work/err" <<'PYTHON'
import os
from session_client import PtzSession

session = PtzSession(ptzctl=os.environ["PTZCTL"])
for line in ["-p 1", "-P 0", "-w 0.1", "-t 1 -t 0", "-W 1", "-l 1"]:
    answer, calls = session.send(line)
    assert session._ptz.poll() is None, "ptzctl ended before its input"
    print(answer["line"], answer["status"], answer.get("error", ""),
          " ".join(c["method"] + " " + c.get("direction", "") for c in calls))
print("without a hold:", session.close())

held = PtzSession("--hold", "0.3", ptzctl=os.environ["PTZCTL"])
held.send("-p 1")
stop = held.next_own_stop()
print("held:", stop["method"], stop["direction"], stop["reason"],
      "line" in stop, held.close())
PYTHON
  expect "the program's exit status" 0 "$?"
  expect "each line's answer, then the end" "1 0  zmcPan posi
2 1 invalid option -- 'P' 
3 0  
4 0  zmcTilt posi zmcTilt stop
5 0  
6 0  zmcLight 
without a hold: (1, ['pan'])
held: zmcPan stop hold False (0, [])" "$(cat "$work/out")"
  expect "standard error" "ptzctl: line 2: invalid option -- 'P'" "$(cat "$work/err")"
  expect_logged "calls" "zmcPan 2 0 zmcTilt 2 0 zmcTilt 1 0 zmcLight 1 0 zmcPan 2 0 zmcPan 1 0" calls
  stop_sim
}

scenario_plot() {
  scenario="ptzsim --plot draws the run as a self-contained SVG"
  PATH="$(dirname "$ptzctl"):$PATH" "$ptzsim" --plot "$work/run.svg" --log "$work/text.log" \
    -- sh -c 'ptzctl -p 1 -t -1 -w 0.5 -p 0 -l 1' 2>"$work/err"
  expect "exit status: the tilt was left moving" 3 "$?"
  expect "no script" 0 "$(grep -c '<script' "$work/run.svg")"
  if ! command -v python3 >/dev/null; then
    echo "skipped: $scenario: reading the picture as XML: no python3"
    skipped=$((skipped + 1))
    return
  fi
  expect "the picture, read as XML" "axes: pan tilt zoom light
requests: 4
left moving: tilt left moving: nega
references: 0" "$(python3 - "$work/run.svg" <<'PYTHON'
import sys
import xml.etree.ElementTree as ElementTree
svg = "{http://www.w3.org/2000/svg}"
root = ElementTree.parse(sys.argv[1]).getroot()
def of_class(name):
    return [e for e in root.iter() if e.get("class") == name]
print("axes:", " ".join(e.text for e in of_class("axis")))
print("requests:", len(of_class("request")))
print("left moving:", " ".join(g.find(svg + "title").text
                               for g in of_class("left-moving")))
print("references:", sum(1 for e in root.iter() for k in e.attrib if k.endswith("href")))
PYTHON
)"
}

scenario_overlapping_runs() {
  scenario="ptzsim names the runs that overlap, and fails on them only when strict"
  # The first run's pan is on before the second starts, and stops only once
  # the second has ended, however slow the machine.
  local two_at_once="
    { echo '-p 1'; until [ -e '$work/second.done' ]; do sleep 0.05; done; echo '-p 0'; } |
      ptzctl -v - 2>'$work/first.err' &
    until grep -qs 'state true' '$work/first.err'; do sleep 0.05; done
    ptzctl -p -1 -w 0.5 -p 0; touch '$work/second.done'; wait"
  local one_then_other='ptzctl -p 1 -w 2 -p 0; ptzctl -p -1 -w 0.5 -p 0'
  # A killed run's guardian stops its move: no overlap with the next run.
  local killed='timeout -s KILL 0.5 ptzctl -p 1 -w 30 -p 0; ptzctl -p -1 -w 0.2 -p 0'
  local overlap="pan: a move from client 2 took over client 1's move"
  local script status expected why
  for script in "$two_at_once" "$one_then_other" "$killed"; do
    for strict in "" --strict-overlap; do
      rm -f "$work/second.done" "$work/first.err"
      PATH="$(dirname "$ptzctl"):$PATH" "$ptzsim" --log "$work/text.log" $strict -- sh -c "$script" 2>"$work/err"
      status=$?
      if [ "$script" = "$two_at_once" ]; then
        expect "the summary names the overlap ($strict)" \
          "overlaps: 1 ($overlap); left moving: none" \
          "$(grep -o 'overlaps: .*' "$work/text.log")"
        expect "the overlap's line names both clients ($strict)" 1 \
          "$(grep -cE " overlap: $overlap \(ipv[46]:.* cut ipv[46]:.*\)$" "$work/text.log")"
        expected=0 why=
        [ -z "$strict" ] || expected=4 why="ptzsim: exit status 4: clients overlapped: 1 ($overlap)"
        expect "the exit status ($strict)" "$expected" "$status"
        expect "why ($strict)" "$why" "$(cat "$work/err")"
      else
        expect "no overlap in '$script' ($strict)" "0 left moving: none" \
          "$(grep -c overlap "$work/text.log") $(grep -o 'left moving: .*' "$work/text.log")"
        expect "the exit status of '$script' ($strict)" 0 "$status"
      fi
    done
  done
}

scenario_ptzsim_help() {
  scenario="ptzsim --help documents every option"
  help=$("$ptzsim" --help)
  expect "exit status" 0 "$?"
  for option in --listen --log --plot --json --fail --unimplemented --no-reply --delay --shared-network \
    --strict-overlap --help --version; do
    expect "$option in --help" yes "$(grep -q -- "$option" <<<"$help" && echo yes || echo no)"
  done
}

shift 2
names=("$@")
[ $# -gt 0 ] || mapfile -t names < <(sed -n 's/^scenario_\([a-z0-9_]*\)() {$/\1/p' "$0")
for name in "${names[@]}"; do
  declare -F "scenario_$name" >/dev/null || { echo "no scenario $name" >&2; exit 2; }
  "scenario_$name"
done

echo "$passed passed, $failed failed"
# What skipped and checked nothing is a skip for CTest (SKIP_RETURN_CODE).
[ "$passed$failed" != 00 ] || [ "$skipped" -eq 0 ] || exit 77
[ "$failed" -eq 0 ]
