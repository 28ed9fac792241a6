#!/usr/bin/env bash
# Builds one Debian package from an installed component, reproducibly: the
# same build gives the same bytes (fixed owners, modes, order and times).
# Usage: build-deb.sh BUILD-DIR COMPONENT PACKAGE-DIR OUT-DIR
#   PACKAGE-DIR holds control.in and fields, written by the build.
# Environment: SOURCE_DATE_EPOCH (the time of every file), DEB_HOST_ARCH.
set -euo pipefail
build=$1
component=$2
package_dir=$3
out=$4
: "${SOURCE_DATE_EPOCH:?}"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --component "$component" --prefix /usr \
  --strip >/dev/null

# Owners come from dpkg-deb; modes and times are fixed here.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/"*

mkdir "$root/DEBIAN"
control=$root/DEBIAN/control
# Everything but the description, then the computed fields, then it.
sed '/^Description:/,$d' "$package_dir/control.in" >"$control"
if [ -s "$package_dir/fields" ]; then
  grep -v ': $' "$package_dir/fields" >>"$control" || true
else
  # A dynamic program depends on the shared libraries it was linked with.
  work=$(mktemp -d)
  mkdir "$work/debian"
  printf 'Source: ptzctl\n\nPackage: %s\nArchitecture: any\n' "$component" >"$work/debian/control"
  depends=$(cd "$work" && dpkg-shlibdeps -O "$root/usr/bin/$component" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
  rm -rf "$work"
  [ -n "$depends" ] || { echo "build-deb.sh: no dependencies found for $component" >&2; exit 1; }
  echo "Depends: $depends" >>"$control"
fi
echo "Installed-Size: $(du -s -k --apparent-size --exclude=DEBIAN "$root" | cut -f1)" >>"$control"
sed -n '/^Description:/,$p' "$package_dir/control.in" >>"$control"
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
  xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/"*
# The component's maintainer scripts, beside this script.
for script in postinst prerm postrm; do
  source=$(dirname "$0")/$component.$script
  if [ -f "$source" ]; then
    cp "$source" "$root/DEBIAN/$script"
    chmod 0755 "$root/DEBIAN/$script"
  fi
done

find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
package=$(sed -n 's/^Package: //p' "$control")
version=$(sed -n 's/^Version: //p' "$control")
arch=$(sed -n 's/^Architecture: //p' "$control")
mkdir -p "$out"
rm -f "$out/${package}_"*"_${arch}.deb"  # earlier versions of this package
deb=$out/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
