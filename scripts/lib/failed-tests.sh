#!/usr/bin/env bash
# Prints what a CTest log tells of its failures: each failed test's output
# (80 lines at most), then CTest's list of the failed tests. For a log that
# names no failed test, prints its last 60 lines.
# Usage: failed-tests.sh LOG
set -eu
log=$1
if grep -q '^The following tests FAILED:' "$log"; then
  awk '/\*\*\*(Failed|Timeout|Exception)/ { shown = 1; lines = 0 }
       shown && /^ *(Start +[0-9]+:|[0-9]+\/[0-9]+ Test +#)/ && !/\*\*\*/ { shown = 0 }
       shown && lines++ < 80' "$log"
  sed -n '/^The following tests FAILED:/,$p' "$log"
else
  tail -n 60 "$log"
fi
