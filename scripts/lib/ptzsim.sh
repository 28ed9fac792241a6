# Runs ptzsim in the background for a script; source this file.

# start_ptzsim PTZSIM LOG [OPTION]...: starts PTZSIM with its standard output
# in LOG (standard error in LOG.err), waits until it listens, and sets
# sim_pid. Returns 1, after showing ptzsim's error, if it is not listening
# within ten seconds.
start_ptzsim() {
  local ptzsim=$1 log=$2
  shift 2
  # Not a line of an earlier log: the new one may not have truncated it yet.
  rm -f "$log" "$log.err"
  "$ptzsim" "$@" >"$log" 2>"$log.err" &
  sim_pid=$!
  for _ in $(seq 200); do
    grep -q listening "$log" 2>/dev/null && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "ptzsim did not start: $(cat "$log.err")" >&2
  kill "$sim_pid" 2>/dev/null
  sim_pid=
  return 1
}
