#!/usr/bin/env bash
# Prints a line "skipped in BUILD: TEST: REASON" for each test, or part of a test,
# that the last CTest run in BUILD skipped: GoogleTest's GTEST_SKIP
# messages and the shell tests' "SKIP ..." and "skipped: ..." lines.
# Usage: skips.sh BUILD
set -eu
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk -v build="$(basename "$1")" '
  /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0; next }
  /: Skipped$/ { reason = ""; in_reason = 1; next }
  in_reason && /^\[  SKIPPED \]/ { print "skipped in " build ": " test ": " reason; in_reason = 0; next }
  in_reason { reason = reason (reason == "" ? "" : " ") $0; next }
  /^SKIP / { sub(/^SKIP /, ""); print "skipped in " build ": " test ": " $0 }
  /^skipped: / { sub(/^skipped: /, ""); print "skipped in " build ": " test ": " $0 }
' "$log"
