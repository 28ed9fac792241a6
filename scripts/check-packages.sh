#!/usr/bin/env bash
# Checks the Debian packages that scripts/device.sh left in build/packages:
# lintian finds no error or warning in any of them (also at --pedantic); a
# build of the same commit exported with `git archive` (no git metadata)
# gives byte-identical packages; every commit's version sorts above its
# parent's; and the amd64 packages install, run, swap and purge cleanly in a
# fresh Debian 12 root (tests/e2e/install_test.sh).
# Usage: scripts/check-packages.sh   (as root, after scripts/device.sh)
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh lintian debootstrap
packages=build/packages
mapfile -t debs < <(ls "$packages"/*.deb 2>/dev/null)
[ "${#debs[@]}" -eq 8 ] || {
  echo "check-packages: want the 8 packages of scripts/device.sh (.ci/run device) in $packages, found ${#debs[@]}" >&2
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

echo "== a static build holds one C library"
for deb in "${debs[@]}"; do
  built_using=$(dpkg-deb --field "$deb" Built-Using)
  case $(dpkg-deb --field "$deb" Package) in
    *-static)
      if ! [[ $built_using =~ ^glibc\ \(=\ [^,]*\)$ ]]; then
        echo "check-packages: $(basename "$deb") is built using: $built_using" >&2
        exit 1
      fi
      echo "  $(basename "$deb"): $built_using"
      ;;
  esac
done

echo "== a build of the same commit exported with git archive gives the same bytes"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "check-packages: the tree differs from its commit; commit first" >&2
  exit 1
fi
repro=build/repro
rm -rf "$repro"
mkdir -p "$repro/source"
git archive HEAD | tar -x -C "$repro/source"
# Compiled afresh, without the compiler cache that the first build may have
# used: the same bytes then also show that the cache changed none of them.
(cd "$repro/source" && export CCACHE_DISABLE=1 &&
  env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER \
    cmake --preset default -DBUILD_TESTING=OFF -DPTZ_PACKAGE_DIR="$PWD/../packages" >/dev/null &&
  cmake --build build/default --target deb) >"$repro.log" 2>&1 || { tail -20 "$repro.log"; exit 1; }
for deb in "$repro"/packages/*.deb; do
  if cmp -s "$deb" "$packages/$(basename "$deb")"; then
    echo "  identical: $(basename "$deb")"
  else
    echo "check-packages: $(basename "$deb") differs between the clone's and the export's build" >&2
    exit 1
  fi
done

echo "== the maintainer comes from DEBFULLNAME and DEBEMAIL, as for Debian's tools"
(cd "$repro/source" &&
  DEBFULLNAME='A B' DEBEMAIL=a@b.example cmake -S . -B build/maintainer -DBUILD_TESTING=OFF \
    -DPTZ_STATIC=OFF >/dev/null) >"$repro-maintainer.log" 2>&1 || { tail -20 "$repro-maintainer.log"; exit 1; }
for control in "$repro"/source/build/maintainer/debian/*/control.in; do
  maintainer=$(sed -n 's/^Maintainer: //p' "$control")
  if [ "$maintainer" != "A B <a@b.example>" ]; then
    echo "check-packages: $(basename "$(dirname "$control")")'s maintainer is \"$maintainer\"" >&2
    exit 1
  fi
  echo "  $(basename "$(dirname "$control")"): $maintainer"
done

echo "== each of the last 30 commits' versions sorts above its parent's"
project_version=$(sed -n 's/^project(ptzctl VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/cmake"
touch "$tree/CMakeLists.txt"
version_of() {  # the version (with the Debian revision) a commit is built as
  git log -1 --format='%ct %H %D' "$1" >"$tree/cmake/commit.txt"
  echo "$(cmake -DPROJECT_VERSION="$project_version" -DPROJECT_SOURCE_DIR="$tree" \
    -P cmake/print-version.cmake 2>&1 >/dev/null)-1"
}
previous=
for commit in $(git rev-list --first-parent --max-count=31 --reverse HEAD); do
  version=$(version_of "$commit")
  if [ -n "$previous" ] && ! dpkg --compare-versions "$version" gt "$previous"; then
    echo "check-packages: $commit is $version, not above its parent's $previous" >&2
    exit 1
  fi
  previous=$version
done
echo "  in order, up to $previous"

echo "== install, run, swap and purge in a fresh Debian 12 root"
tests/e2e/install_test.sh "$packages"
