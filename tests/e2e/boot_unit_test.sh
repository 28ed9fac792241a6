#!/usr/bin/env bash
# systemd accepts the example boot unit, with its programs pointed at the
# built ones: it refuses a unit whose program is not installed. The manual
# page that the unit names is not installed either, and not looked for.
# Usage: boot_unit_test.sh UNIT PTZCTL
set -eu
unit=$1
ptzctl=$2
command -v systemd-analyze >/dev/null ||
  { echo "skipped: no systemd-analyze here (Debian's systemd package)"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|/usr/bin/ptzctl|$ptzctl|g" "$unit" >"$dir/$(basename "$unit")"
grep -q "^ExecStart=$ptzctl " "$dir/$(basename "$unit")"
# A setting that systemd cannot read is only a warning to it; here it fails.
warnings=$(systemd-analyze verify --man=no "$dir/$(basename "$unit")" 2>&1) || {
  echo "$warnings"
  exit 1
}
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
echo "systemd-analyze verify: passed"
