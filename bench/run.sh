#!/usr/bin/env bash
# Measures ptzctl as scripts use it, against ptzsim on loopback, beside the
# floor: the raw HTTP/2 client (bench/raw_h2_client.c), which makes the same
# five calls without any library and is linked statically like ptzctl. The
# programs run in interleaved rounds (each round runs every program once, in
# a fresh random order), so that the machine's noise falls on all alike.
# Each file is dropped from the page cache first and read back a page at a
# time, so that all are cached alike (see bench/rounds.c). Two copies of the
# static ptzctl under two names (A/A) show how far apart the same program
# measures; being run once a round, as the floor is, they also give the
# five-option targets, since a file run several times a round (the static
# build's other rows) finds more of itself in the processor's caches.
# The table gives medians of wall and CPU time, their ratios to the floor,
# and peak memory, then the size of each file timed, then the targets and
# whether each is met. Then the cost of one call inside a running process
# and of the guardians' duties at a start, how precisely -w waits, and how
# soon -W's first request follows the driver's start, and what a second
# process costs, the ways a guardian could start. Last, a session of
# 1000 lines against the floor's 1000 calls on one connection, one command
# line of 1000 options and one process per command.
# Usage: bench/run.sh   (as root on Debian 12; installs what it needs)
#   ROUNDS (default 200) rounds after 20 warm-up rounds;
#   SESSION_ROUNDS (default 40) rounds of the sessions after 5;
#   BEFORE=path/to/ptzctl, another build (say, of the commit before a
#   change) timed in the same rounds with 5 options and in a session, beside
#   the A/A copies, with its size.
set -eu
cd "$(dirname "$0")/.."
: "${ROUNDS:=200}"
: "${SESSION_ROUNDS:=40}"

if [ -z "${PTZ_BENCH_INSIDE:-}" ]; then
  scripts/install-deps.sh jq libbenchmark-dev >&2
  log=build/bench-build.log
  mkdir -p build
  {
    cmake --preset default && cmake --preset dynamic &&
      cmake --build --preset default --target ptzctl ptzctl_unguarded ptzsim raw_h2_client \
        rounds in_private_network wait_error driver_wait process_start &&
      cmake --build --preset dynamic --target ptzctl call_latency
  } >"$log" 2>&1 || { cat "$log"; exit 1; }
  # Port 48057 in a network of the benchmark's own, where the system allows.
  PTZ_BENCH_INSIDE=1 exec build/default/tests/in_private_network "$0" "$@"
fi

# On the build's file system, so that the copies are cached as the builds are.
work=$(mktemp -d "$PWD/build/bench.XXXXXX")
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
. scripts/lib/ptzsim.sh

static=build/default/src/ptzctl
unguarded=build/default/bench/ptzctl_unguarded
dynamic=build/dynamic/src/ptzctl
floor=build/default/bench/raw_h2_client
mkdir "$work/a" "$work/b" "$work/c" "$work/d"
copy_a=$work/a/ptzctl
copy_b=$work/b/ptzctl
copy_c=$work/c/ptzctl
cp "$static" "$copy_a"
cp "$static" "$copy_b"
cp "$static" "$copy_c"
# The copy without a guardian is run once a round too, as copy C is: what
# the guardian costs is how far apart the two measure.
unguarded_copy=$work/d/ptzctl
cp "$unguarded" "$unguarded_copy"
# Five options whose moves are their last word (no guardian), and five of
# which the last stops a move (a planned stop: a guardian).
five="-p 1 -t -1 -z 0 -l 1 -r"
five_planned="-p 1 -t -1 -z 0 -l 1 -p 0"
fifty=$(for _ in $(seq 10); do printf '%s ' $five; done)
before_rows=()
before_session=()
if [ -n "${BEFORE:-}" ]; then
  mkdir "$work/before"
  before=$work/before/ptzctl
  cp "$BEFORE" "$before"
  before_rows=("before-5=$before $five")
  before_session=("before=$before - <$work/lines")
fi

echo "$(date -u +%F) on $(nproc) cores, $(uname -m), $(. /etc/os-release && echo "$PRETTY_NAME"),"
echo "$ROUNDS interleaved rounds after 20 warm-up rounds"
echo
echo "Precision of -w (the gap between the requests before and after it, minus the wait):"
build/default/bench/wait_error "$static" 50 0.1
build/default/bench/wait_error "$static" 10 1
echo
echo "How soon -W sends its first request once the driver starts:"
build/default/bench/driver_wait "$static" 20
echo
echo "What a second process costs here, the ways a guardian could start:"
build/default/bench/process_start 100
echo

start_ptzsim build/default/tools/ptzsim/ptzsim "$work/sim.log"
build/default/bench/rounds "$ROUNDS" 20 \
  "floor=$floor" \
  "static-0=$static" "static-1=$static -p 1" "static-5=$static $five" \
  "static-5p=$static $five_planned" "static-50=$static $fifty" \
  "unguarded-5p=$unguarded_copy $five_planned" \
  "dynamic-0=$dynamic" "dynamic-1=$dynamic -p 1" "dynamic-5=$dynamic $five" \
  "dynamic-50=$dynamic $fifty" \
  "copyA-5=$copy_a $five" "copyB-5=$copy_b $five" \
  "copyC-5p=$copy_c $five_planned" "${before_rows[@]}" >"$work/rounds.tsv"

# A program's size as a device would carry it.
stripped_size() { strip -o "$work/stripped" "$1" && stat -c %s "$work/stripped"; }
awk -F'\t' -v floor="$floor" -v static="$static" -v unguarded="$unguarded" \
  -v dynamic="$dynamic" -v stripped_floor="$(stripped_size "$floor")" \
  -v stripped_static="$(stripped_size "$static")" \
  -v stripped_unguarded="$(stripped_size "$unguarded")" \
  -v stripped_dynamic="$(stripped_size "$dynamic")" \
  -v before_path="${BEFORE:-}" -v stripped_before="${before:+$(stripped_size "$before")}" '
  {
    wall[$1] = $2; p10[$1] = $3; p90[$1] = $4; cpu[$1] = $5; rss[$1] = $6
    order[n++] = $1
    split($1, part, "-")
    file[part[1]] = $7
  }
  function row(name, label) {
    printf "| %-37s | %7.2f | %5.2f – %-6.2f | %7.2f | %5.2fx | %5.2fx | %5.2f |\n",
      label, wall[name], p10[name], p90[name], cpu[name],
      wall[name] / wall["floor"], cpu[name] / cpu["floor"], rss[name] / 1024
  }
  function target(what, value, limit, unit) {
    printf "| %-44s | %7.2f%s | %s %s%s | %-3s |\n", what, value, unit,
      "≤", limit, unit, value <= limit ? "met" : "NOT"
  }
  function size(build, path, label, stripped) {
    printf "| %-28s | %-38s | %10d | %10d |\n", label, path, file[build], stripped
  }
  END {
    label["static"] = "static"; label["unguarded"] = "static, no guardian"
    label["dynamic"] = "dynamic"
    label["copyA"] = "static, copy A"; label["copyB"] = "static, copy B"
    label["copyC"] = "static, copy C"
    label["before"] = "BEFORE"
    print "| Run                                   | wall ms | p10 – p90 ms    |  CPU ms |  wall  |   CPU  | peak MiB |"
    print "|---------------------------------------|--------:|-----------------|--------:|-------:|-------:|------:|"
    row("floor", "raw HTTP/2 client, 5 calls")
    for (i = 0; i < n; ++i) {
      if (order[i] == "floor") continue
      split(order[i], part, "-")
      options = part[2] == "5p" ? "5 options, the last a stop" \
        : part[2] " option" (part[2] == 1 ? "" : "s")
      row(order[i], "ptzctl " label[part[1]] ", " options)
    }
    print ""
    split("static dynamic", builds, " ")
    for (b = 1; b <= 2; ++b)
      printf "Per extra option (%s): %.3f ms from 1 to 5 options, %.3f ms from 5 to 50\n", builds[b],
        (wall[builds[b] "-5"] - wall[builds[b] "-1"]) / 4, (wall[builds[b] "-50"] - wall[builds[b] "-5"]) / 45
    printf "The guardian (copy C against a copy built without one, 5 options, the last a stop): %+.3f ms of wall time\n",
      wall["copyC-5p"] - wall["unguarded-5p"]
    aa = wall["copyA-5"] - wall["copyB-5"]
    aa_percent = 100 * (aa < 0 ? -aa : aa) / (wall["copyA-5"] < wall["copyB-5"] ? wall["copyA-5"] : wall["copyB-5"])
    printf "A/A: copy A %.2f ms, copy B %.2f ms with 5 options, %.1f %% apart\n",
      wall["copyA-5"], wall["copyB-5"], aa_percent
    if (before_path != "") {
      copies = (wall["copyA-5"] + wall["copyB-5"]) / 2
      printf "BEFORE (%s): %.2f ms with 5 options, %+.1f %% against the copies (A/A %.1f %%)\n",
        before_path, wall["before-5"], 100 * (copies - wall["before-5"]) / wall["before-5"], aa_percent
    }
    print ""
    print "| Program                      | File timed                             |      Bytes |   Stripped |"
    print "|------------------------------|----------------------------------------|-----------:|-----------:|"
    size("floor", floor, "raw HTTP/2 client", stripped_floor)
    size("static", static, "ptzctl static", stripped_static)
    size("unguarded", unguarded, "ptzctl static, no guardian", stripped_unguarded)
    size("dynamic", dynamic, "ptzctl dynamic", stripped_dynamic)
    size("copyA", "a copy of " static, "ptzctl static, copy A", stripped_static)
    size("copyB", "another copy of " static, "ptzctl static, copy B", stripped_static)
    size("copyC", "a third copy of " static, "ptzctl static, copy C", stripped_static)
    if (before_path != "") {
      size("before", before_path, "BEFORE", stripped_before)
      printf "\nSize against BEFORE: %+.2f %% (file), %+.2f %% (stripped)\n",
        100 * (file["static"] - file["before"]) / file["before"],
        100 * (stripped_static - stripped_before) / stripped_before
    }
    print ""
    print "| Target (static build, medians)               |   value | target   | met |"
    print "|----------------------------------------------|--------:|----------|-----|"
    copies_wall = (wall["copyA-5"] + wall["copyB-5"]) / 2
    copies_cpu = (cpu["copyA-5"] + cpu["copyB-5"]) / 2
    target("5 options (copies A, B), wall time / floor", copies_wall / wall["floor"], 2.4, "x")
    target("5 options (copies A, B), CPU time / floor", copies_cpu / cpu["floor"], 4, "x")
    target("5, the last a stop (copy C), wall / floor", wall["copyC-5p"] / wall["floor"], 2.6, "x")
    target("no option, wall time / floor", wall["static-0"] / wall["floor"], 1.2, "x")
    target("A/A, copies of one program apart by", aa_percent, 3, " %")
    target("cost of the guardian, 5 options", wall["copyC-5p"] - wall["unguarded-5p"], 0.3, " ms")
    target("peak resident memory, 5 options", rss["copyA-5"] / 1024, 5, " MiB")
    peak = 0
    for (i = 0; i < n; ++i) if (order[i] ~ /^(static|copy)/ && rss[order[i]] > peak) peak = rss[order[i]]
    target("peak resident memory, any run", peak / 1024, 8, " MiB")
  }' "$work/rounds.tsv"
echo
echo "One call inside a running ptzctl (dynamic build, connection already open), and the guardians' duties at a start:"
build/dynamic/bench/call_latency --benchmark_min_time=1 2>/dev/null | grep -E '^(BM_|Benchmark|-)'

echo
echo "A session of 1000 lines ('-p 1' and '-p 0' in turn), $SESSION_ROUNDS interleaved rounds after 5:"
for _ in $(seq 500); do printf -- '-p 1\n-p 0\n'; done >"$work/lines"
thousand=$(for _ in $(seq 500); do printf -- '-p 1 -p 0 '; done)
build/default/bench/rounds "$SESSION_ROUNDS" 5 \
  "floor=$floor 1000" "session=$copy_a - <$work/lines" "line=$static $thousand" \
  "one=$static -p 1" "copyB=$copy_b - <$work/lines" "${before_session[@]}" >"$work/session.tsv"
awk -F'\t' -v before_path="${BEFORE:-}" '
  { wall[$1] = $2; p10[$1] = $3; p90[$1] = $4; cpu[$1] = $5; rss[$1] = $6 }
  function row(name, label) {
    printf "| %-42s | %8.2f | %7.2f – %-7.2f | %8.2f | %5.2fx | %5.2f |\n", label, wall[name],
      p10[name], p90[name], cpu[name], wall[name] / wall["floor"], rss[name] / 1024
  }
  function target(what, value, limit, unit) {
    printf "| %-48s | %6.2f%s | %s %s%s | %-3s |\n", what, value, unit,
      "≤", limit, unit, value <= limit ? "met" : "NOT"
  }
  END {
    print "| Run (static)                               |  wall ms | p10 – p90 ms      |   CPU ms |  wall  | peak MiB |"
    print "|--------------------------------------------|---------:|-------------------|---------:|-------:|------:|"
    row("floor", "raw HTTP/2 client, 1000 calls")
    row("session", "ptzctl -, 1000 lines")
    row("line", "ptzctl, one command line of 1000 options")
    row("one", "ptzctl -p 1")
    print ""
    per_session = (wall["session"] - wall["one"]) / 999
    printf "Per command: %.3f ms in a session, %.2f ms as a process of its own (%.0f times as much)\n",
      per_session, wall["one"], wall["one"] / per_session
    aa = wall["session"] - wall["copyB"]
    aa_percent = 100 * (aa < 0 ? -aa : aa) / (wall["session"] < wall["copyB"] ? wall["session"] : wall["copyB"])
    printf "A/A: the session by copy A %.2f ms, by copy B %.2f ms, %.1f %% apart\n",
      wall["session"], wall["copyB"], aa_percent
    if (before_path != "") {
      copies = (wall["session"] + wall["copyB"]) / 2
      printf "BEFORE (%s): %.2f ms, %+.1f %% against the copies\n", before_path,
        wall["before"], 100 * (copies - wall["before"]) / wall["before"]
    }
    print ""
    print "| Target (static build, medians)                   |   value | target    | met |"
    print "|--------------------------------------------------|--------:|-----------|-----|"
    target("session of 1000 lines, wall time / floor", wall["session"] / wall["floor"], 1.4, "x")
    target("session / one command line of 1000 options", wall["session"] / wall["line"], 1.1, "x")
    target("peak memory, session over one option", (rss["session"] - rss["one"]) / 1024, 0.5, " MiB")
  }' "$work/session.tsv"
