#!/usr/bin/env bash
# The manual pages format without a warning from groff, as lintian checks
# them for the packages: no line that cannot be broken or adjusted.
# Usage: man_pages_test.sh PAGE...
set -u
command -v man >/dev/null && command -v groff >/dev/null ||
  { echo "skipped: no man or groff here (Debian's man-db and groff-base)"; exit 77; }
failed=0
for page in "$@"; do
  for columns in 80 60; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=$columns man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "$(basename "$page") at $columns columns:"
      echo "$warnings"
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] && echo "man pages: no warnings"
