#!/usr/bin/env bash
# Writes a package's machine-readable copyright file (DEP-5) on standard
# output: the project's own licence and, for a statically linked program,
# every Debian source package whose code the link took in, each with its
# copyright file in full. With --fields it prints the Built-Using (glibc) and
# Static-Built-Using (the rest) control fields instead.
# Usage: copyright.sh [--fields] PROGRAM [LINK-MAP]
#   LINK-MAP is the linker's map of a static link (-Wl,-Map); without one
#   the program is taken to be linked dynamically.
set -euo pipefail
fields=false
if [ "${1:-}" = --fields ]; then fields=true; shift; fi
program=$1
map=${2:-}

# The files that the link took in: archive members and plain objects.
linked_files() {
  sed -n 's|^\(/[^ (]*\.a\)(.*|\1|p' "$map"
  sed -n 's|^LOAD \(/[^ ]*\.o\)$|\1|p' "$map"
}

# "SOURCE VERSION BINARY-PACKAGE" for each Debian package that owns a file,
# once per source package, the first file's owner in path order. dpkg reads
# its whole database for each query, so each asks about every file at once.
embedded_sources() {
  local -a files unowned=()
  local -A owner_of=() source_of=()
  local owner path package
  mapfile -t files < <(linked_files | sort -u)
  # "PACKAGE: PATH" for each path that a package owns, nothing for the rest.
  owners() { dpkg -S "$@" 2>/dev/null | sed -n 's|^\([^:,]*\)\(:[a-z0-9]*\)\?: \(/.*\)$|\1\2 \3|p' || true; }
  while read -r package path; do owner_of[$path]=$package; done < <(owners "${files[@]}")
  # A path through a symbolic link (the linker's "../" paths, a merged /usr).
  for path in "${files[@]}"; do
    [ -n "${owner_of[$path]:-}" ] || unowned+=("$(readlink -f "$path")")
  done
  if [ ${#unowned[@]} -gt 0 ]; then
    while read -r package owner; do owner_of[$owner]=$package; done < <(owners "${unowned[@]}")
  fi
  for path in "${files[@]}"; do
    [ -n "${owner_of[$path]:-}" ] || owner_of[$path]=${owner_of[$(readlink -f "$path")]:-}
    [ -n "${owner_of[$path]}" ] || {
      echo "copyright.sh: no Debian package owns $path" >&2
      exit 1
    }
  done
  while read -r package line; do source_of[$package]=$line; done < <(
    dpkg-query -W -f='${binary:Package} ${source:Package} ${source:Version} ${binary:Package}\n' \
      $(printf '%s\n' "${owner_of[@]}" | sort -u))
  for path in "${files[@]}"; do
    package=${owner_of[$path]}
    [ -n "${source_of[$package]:-}" ] || {
      echo "copyright.sh: dpkg-query knows no package $package" >&2
      exit 1
    }
    echo "${source_of[$package]}"
  done | sort -u -k1,1
}

sources=""
[ -z "$map" ] || sources=$(embedded_sources)

if $fields; then
  [ -n "$map" ] || exit 0
  built_using=() static_built_using=()
  while read -r source version package; do
    case $package in
      libc6-dev*) built_using+=("$source (= $version)") ;;
      *) static_built_using+=("$source (= $version)") ;;
    esac
  done <<<"$sources"
  (IFS=,; echo "Built-Using: ${built_using[*]}" | sed 's/,/, /g')
  (IFS=,; echo "Static-Built-Using: ${static_built_using[*]}" | sed 's/,/, /g')
  exit 0
fi

year=$(date -u -d "@${SOURCE_DATE_EPOCH:-0}" +%Y)
cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ptzctl
EOF
if [ -n "$map" ]; then
  cat <<EOF
Comment: ${program#/} is linked statically. Besides this project's own code
 it holds code from the Debian source packages in the paragraphs
 "Files: embedded/SOURCE/*" below, which the link took in; each paragraph
 repeats that package's copyright file in full. The field Static-Built-Using
 (Built-Using for the C library) names their exact versions.
EOF
fi
cat <<EOF

Files: *
Copyright: ${year} ptzctl developers
License: Apache-2.0
 Licensed under the Apache License, Version 2.0 (the "License"); you may not
 use this file except in compliance with the License. You may obtain a copy
 of the License at
 .
 http://www.apache.org/licenses/LICENSE-2.0
 .
 Unless required by applicable law or agreed to in writing, software
 distributed under the License is distributed on an "AS IS" BASIS, WITHOUT
 WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the
 License for the specific language governing permissions and limitations
 under the License.
 .
 On Debian systems, the complete text of the Apache License, Version 2.0,
 can be found in "/usr/share/common-licenses/Apache-2.0".
EOF
[ -n "$map" ] || exit 0

while read -r source version package; do
  notices=$(readlink -f "/usr/share/doc/${package%%:*}/copyright")
  [ -f "$notices" ] || { echo "copyright.sh: $package has no copyright file" >&2; exit 1; }
  cat <<EOF

Files: embedded/$source/*
Copyright: the copyright holders of $source, as listed below
License: other
 Code from the Debian source package $source $version (binary package
 ${package%%:*}), whose copyright file follows in full.
 .
EOF
  # Continuation lines: one leading space, and " ." for an empty line.
  sed -e 's/^[[:space:]]*$/./' -e 's/^/ /' "$notices"
done <<<"$sources"
