#!/usr/bin/env bash
# Checks the Debian packages that scripts/device.sh left in build/packages:
# lintian finds no error or warning in any of them (also at --pedantic); a
# second, separate build of the same commit gives byte-identical packages;
# and the amd64 packages install, run, swap and purge cleanly in a fresh
# Debian 12 root (tests/install_test.sh).
# Usage: scripts/check-packages.sh   (as root, after scripts/device.sh)
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh lintian debootstrap
packages=build/packages
mapfile -t debs < <(ls "$packages"/*.deb 2>/dev/null)
[ "${#debs[@]}" -eq 8 ] || {
  echo "check-packages: want the 8 packages of scripts/device.sh in $packages, found ${#debs[@]}" >&2
  exit 1
}

echo "== lintian --pedantic on ${#debs[@]} packages"
# lintian warns about running as root, which CI does.
findings=$(lintian --pedantic --display-info "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true)
printf '%s\n' "$findings" | sed -n '/^[EW]: /p;/^[IP]: /p' | sort | uniq -c | sed 's/^/  /'
if printf '%s\n' "$findings" | grep -q '^[EW]: '; then
  echo "check-packages: lintian reports errors or warnings" >&2
  exit 1
fi

echo "== a second build of the same commit gives the same bytes"
repro=build/repro
rm -rf "$repro"
cmake --preset default -B "$repro/build" -DBUILD_TESTING=OFF \
  -DPTZ_PACKAGE_DIR="$PWD/$repro/packages" >/dev/null
cmake --build "$repro/build" --target deb >"$repro.log" 2>&1 || { tail -20 "$repro.log"; exit 1; }
for deb in "$repro"/packages/*.deb; do
  if cmp -s "$deb" "$packages/$(basename "$deb")"; then
    echo "  identical: $(basename "$deb")"
  else
    echo "check-packages: $(basename "$deb") differs between two builds" >&2
    exit 1
  fi
done

echo "== install, run, swap and purge in a fresh Debian 12 root"
tests/install_test.sh "$packages"
