#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, and only
# those that are missing, so running it again costs nothing.
# Usage: install-deps.sh [PACKAGE | aarch64]...
#   aarch64 stands for what the 64-bit Arm builds and their tests under
#   emulation need.
set -eu

packages=(
  cmake ninja-build g++ pkgconf git
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  libgtest-dev libgmock-dev libnghttp2-dev nlohmann-json3-dev
)
for package in "$@"; do
  if [ "$package" = aarch64 ]; then
    packages+=(g++-aarch64-linux-gnu qemu-user qemu-user-static
               libgrpc++-dev:arm64 libprotobuf-dev:arm64 libgtest-dev:arm64
               libgmock-dev:arm64 libnghttp2-dev:arm64)
  else
    packages+=("$package")
  fi
done

# Packages of another architecture (name:arch) need that architecture added.
for package in "${packages[@]}"; do
  case $package in
    *:*)
      arch=${package##*:}
      if ! { dpkg --print-architecture; dpkg --print-foreign-architectures; } | grep -qx "$arch"; then
        [ "$(id -u)" -eq 0 ] || { echo "install-deps: run as root to add the $arch architecture" >&2; exit 1; }
        dpkg --add-architecture "$arch"
      fi
      ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
