#!/usr/bin/env bash
# Installs the amd64 packages in a fresh minimal Debian 12 root, as a user
# of them would: runs ptzctl against ptzsim, reads `man ptzctl`, swaps the
# static and dynamic builds both ways with dpkg -i, and purges them all,
# checking that nothing of theirs is left behind, also after an
# administrator enabled ptzsim.service.
# Usage: tests/e2e/install_test.sh PACKAGE-DIR   (as root; needs Debian's archive)
# The pristine root is built once with debootstrap and kept, packed, in
# ${PTZ_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ptzctl}.
set -euo pipefail
packages=$(readlink -f "$1")
cache=${PTZ_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ptzctl}
arch=$(dpkg --print-architecture)

deb() {  # deb NAME: the package file of NAME for this machine
  local found=("$packages/$1"_*_"$arch".deb)
  [ -f "${found[0]}" ] || { echo "install_test: no $1 package in $packages" >&2; exit 1; }
  echo "${found[0]}"
}
for name in ptzctl ptzsim ptzctl-static ptzsim-static; do deb "$name" >/dev/null; done

mkdir -p "$cache"
if [ ! -f "$cache/bookworm-minbase.tgz" ]; then
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
  [ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
  echo "install_test: building a minimal Debian 12 root (once)"
  tmp=$(mktemp -d)
  debootstrap --variant=minbase bookworm "$tmp" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail "$cache/debootstrap.log"; exit 1; }
  tar -C "$tmp" -czf "$cache/bookworm-minbase.tgz" .
  rm -rf "$tmp"
fi

root=$(mktemp -d)
cleanup() {
  for m in dev/pts dev proc; do umount -l "$root/$m" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
tar -C "$root" -xzf "$cache/bookworm-minbase.tgz"
chmod 0755 "$root"  # users in the root (_apt, man) must enter it
cp /etc/resolv.conf "$root/etc/resolv.conf"
[ -f "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mkdir "$root/packages"
cp "$packages"/*_"$arch".deb "$root/packages/"

in_root() {  # in_root COMMAND: runs COMMAND with bash in the root
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "$1"
}

step() { echo "install_test: $*"; }

# replaced NAME...: fails unless each package is no longer installed. A
# package that dpkg replaced keeps its record, as config-files, until it is
# purged, since its postrm (ptzsim's) must still run for the purge.
replaced() {
  local name status
  for name in "$@"; do
    status=$(in_root "dpkg-query -W -f='\${db:Status-Status}' $name 2>/dev/null || true")
    case $status in
      not-installed | config-files | "") ;;
      *) echo "install_test: $name is still $status" >&2; exit 1 ;;
    esac
  done
}

# Every file of the four packages, to look for after the purge.
in_root 'for p in /packages/*.deb; do dpkg-deb -c "$p"; done | awk "{print \$6}" |
  sed "s|^\./|/|" | grep -v "/$" | sort -u >/tmp/package-files'

step "apt-get installs the dynamic builds with their libraries, man-db and systemd"
in_root "apt-get update -qq && apt-get install -y -qq --no-install-recommends \
  man-db systemd ./packages/$(basename "$(deb ptzctl)") ./packages/$(basename "$(deb ptzsim)") >/dev/null"

check_run() {  # check_run WHAT: ptzctl against ptzsim in the root
  step "ptzctl against ptzsim ($1)"
  in_root '
    ptzsim --json >/tmp/sim.log 2>/tmp/sim.err &
    for _ in $(seq 600); do grep -q listening /tmp/sim.log 2>/dev/null && break; sleep 0.1; done
    ptzctl -p 1 -w 0.2 -p 0 -l 1
    kill -INT $! && wait $!
    grep -c "\"method\"" /tmp/sim.log | grep -qx 3
    grep -q "\"left_moving\":{}" /tmp/sim.log'
}
check_run "dynamic builds"
step "systemd accepts ptzsim.service, which is not enabled"
in_root 'systemd-analyze verify /lib/systemd/system/ptzsim.service
  [ "$(systemctl is-enabled ptzsim 2>/dev/null)" = disabled ]'
step "man ptzctl and man ptzsim"
in_root 'man -P cat ptzctl 2>/dev/null | grep -q "TIMED MOVES AND INTERRUPTION"
  man -P cat ptzsim 2>/dev/null | grep -q "simulated PTZ driver"
  test -f /usr/share/doc/ptzctl/copyright && test -f /usr/share/doc/ptzctl/changelog.Debian.gz'

step "dpkg -i the static builds over the dynamic ones"
in_root "dpkg -i /packages/$(basename "$(deb ptzctl-static)") /packages/$(basename "$(deb ptzsim-static)") >/dev/null
  test -f /usr/share/doc/ptzctl-static/copyright"
replaced ptzctl ptzsim
check_run "static builds"

step "dpkg -i the dynamic builds over the static ones"
in_root "dpkg -i /packages/$(basename "$(deb ptzctl)") /packages/$(basename "$(deb ptzsim)") >/dev/null"
replaced ptzctl-static ptzsim-static
check_run "dynamic builds again"

step "purge leaves nothing behind"
in_root 'dpkg --purge ptzctl ptzsim ptzctl-static ptzsim-static >/dev/null 2>&1
  left=$(while read -r f; do if [ -e "$f" ]; then echo "$f"; fi; done </tmp/package-files)
  [ -z "$left" ] || { echo "left behind: $left"; exit 1; }
  installed=$(dpkg-query -W -f="\${Package} \${db:Status-Status}\n" "ptz*" 2>/dev/null |
    grep -v " not-installed$" || true)
  [ -z "$installed" ] || { echo "still known to dpkg: $installed"; exit 1; }'
step "ptzsim-static, enabled by an administrator, purged: no file or link of it is left"
in_root "dpkg -i /packages/$(basename "$(deb ptzsim-static)") >/dev/null
  systemctl enable ptzsim 2>/dev/null
  test -L /etc/systemd/system/multi-user.target.wants/ptzsim.service
  dpkg --purge ptzsim-static >/dev/null"
in_root 'left=$(while read -r f; do if [ -e "$f" ]; then echo "$f"; fi; done </tmp/package-files)
  left+=$(find /etc/systemd /var/lib/systemd -name "ptzsim*")
  left+=$(find /etc/systemd -xtype l)  # dangling links
  [ -z "$left" ] || { echo "left behind: $left"; exit 1; }'
step "passed"
