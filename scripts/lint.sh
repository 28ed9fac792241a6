#!/usr/bin/env bash
# The project's own sources must be formatted (clang-format) and pass
# clang-tidy with the checked-in configuration. Prints the findings only,
# then "lint: clean" or fails.
set -eu -o pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-format clang-tidy libbenchmark-dev

sources=$(find src tools tests bench \( -name '*.cc' -o -name '*.h' -o -name '*.c' \) | sort)
# shellcheck disable=SC2086
clang-format --dry-run --Werror $sources

# clang-tidy reads the compile commands and the generated headers (both
# sets of bindings); the dynamic build is the one that compiles every source
# but the fuzz target.
mkdir -p build
log=build/lint-build.log
{ cmake --preset dynamic && cmake --build --preset dynamic --target ptz_proto ptz_proto_descriptors; } >"$log" 2>&1 ||
  { cat "$log"; exit 1; }
# clang-tidy counts the warnings it suppressed in other people's headers.
find src tools tests bench \( -name '*.cc' -o -name '*.c' \) -not -path 'tests/fuzz/*' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/dynamic --quiet 2>&1 |
  { grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true; }
echo "lint: clean"
