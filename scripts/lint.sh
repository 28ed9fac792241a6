#!/usr/bin/env bash
# The project's own sources must be formatted (clang-format) and pass
# clang-tidy with the checked-in configuration. Prints the findings only,
# then "lint: clean" or fails. clang-tidy's passes are remembered (see
# scripts/lib/cached-clang-tidy.sh for where).
set -eu -o pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-format clang-tidy clang jq libbenchmark-dev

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
# Every file on every core; a file whose inputs passed before is not checked
# again (scripts/lib/cached-clang-tidy.sh says what counts as its inputs).
find src tools tests bench \( -name '*.cc' -o -name '*.c' \) -not -path 'tests/fuzz/*' | sort |
  xargs -P "$(nproc)" -n 2 scripts/lib/cached-clang-tidy.sh build/dynamic
echo "lint: clean"
