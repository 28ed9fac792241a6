#!/usr/bin/env bash
# Builds ptzctl and ptzsim for the device (64-bit Arm) and for this machine,
# each fully static (the default) and linked dynamically; runs the whole test
# suite for every build, the Arm ones under qemu-aarch64 against a native
# ptzsim, and the static ptzctl in an otherwise empty root; then makes the
# Debian packages in build/packages and prints their sizes and dependencies.
# PTZ_DEVICE_UNTESTED names presets whose suite runs elsewhere (CI runs the
# default and aarch64 suites itself, the latter under load).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh jq dpkg-dev file aarch64
# Only this build's packages, for scripts/check-packages.sh.
rm -rf build/packages

# The native build first: its ptzsim serves the Arm builds' tests.
for preset in default dynamic aarch64 aarch64-dynamic; do
  if [[ " ${PTZ_DEVICE_UNTESTED:-} " == *" $preset "* ]]; then
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    cmake --build --preset "$preset-deb"
  else
    cmake --workflow --preset "$preset-package"
    scripts/lib/skips.sh "build/$preset"
  fi
done

echo
echo "Stripped size of ptzctl:"
for preset in default dynamic aarch64 aarch64-dynamic; do
  binary=build/$preset/src/ptzctl
  strip=strip
  case $preset in aarch64*) strip=aarch64-linux-gnu-strip ;; esac
  "$strip" -o "build/$preset/ptzctl.stripped" "$binary"
  printf '  %-15s %9d bytes\n' "$preset" "$(stat -c %s "build/$preset/ptzctl.stripped")"
done
echo
echo "Packages:"
for deb in build/packages/*.deb; do
  echo "  $deb"
  dpkg-deb --field "$deb" Package Architecture Depends | sed 's/^/    /'
done
