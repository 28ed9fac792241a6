#!/usr/bin/env bash
# Proves that the static ptzctl needs nothing on the device but the kernel:
# runs it in a root that holds only the program (and, for another
# architecture, a static emulator), without /etc/hosts, /run or /tmp,
# against ptzsim, with each of gRPC's name resolvers, which it does not use
# for localhost.
# Usage: empty_root.sh PTZCTL PTZSIM [STATIC_EMULATOR]   (needs root for chroot)
set -u
ptzctl=$1
ptzsim=$2
emulator=${3:-}
[ "$(id -u)" -eq 0 ] || { echo "skipped: chroot needs root"; exit 77; }
# An ordinary user mapped to root (unshare -r) keeps a PATH without sbin.
chroot=$(PATH=$PATH:/usr/sbin:/sbin command -v chroot) ||
  { echo "skipped: no chroot program here"; exit 77; }

root=$(mktemp -d)
log=$(mktemp)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$root" "$log" "$log.err"' EXIT
cp "$ptzctl" "$root/ptzctl"
command=(/ptzctl)
if [ -n "$emulator" ]; then
  cp "$emulator" "$root/emulator"
  command=(/emulator /ptzctl)
fi
echo "the root holds: $(cd "$root" && find . -type f | sort | paste -sd ' ')"

. "$(dirname "$0")/../../scripts/lib/ptzsim.sh"
start_ptzsim "$ptzsim" "$log" --json || exit 1

passed=0
failed=0
# With a guardian, whose duties find no place to go here.
words=(-p 1 -w 0.05 -p 0 -l 1)
for resolver in default native ares; do
  before=$(grep -c '"method"' "$log")
  if [ "$resolver" = default ]; then
    output=$("$chroot" "$root" "${command[@]}" "${words[@]}" 2>&1)
  else
    output=$(GRPC_DNS_RESOLVER=$resolver "$chroot" "$root" "${command[@]}" "${words[@]}" 2>&1)
  fi
  status=$?
  arrived=$(($(grep -c '"method"' "$log") - before))
  if [ "$status" -eq 0 ] && [ -z "$output" ] && [ "$arrived" -eq 3 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL resolver $resolver: exit $status, $arrived of 3 calls arrived, output: $output"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
