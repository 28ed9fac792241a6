#!/usr/bin/env bash
# The project's own sources must be formatted (clang-format) and pass
# clang-tidy with the checked-in configuration.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-format clang-tidy libbenchmark-dev

sources=$(find src tools tests bench \( -name '*.cc' -o -name '*.h' -o -name '*.c' \) | sort)
# shellcheck disable=SC2086
clang-format --dry-run --Werror $sources
echo "clang-format: clean"

# clang-tidy reads the compile commands and the generated headers; the
# dynamic build is the one that compiles every source but the fuzz target.
cmake --preset dynamic >/dev/null
cmake --build --preset dynamic --target ptz_proto
find src tools tests bench \( -name '*.cc' -o -name '*.c' \) -not -path 'tests/fuzz/*' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/dynamic --quiet
echo "clang-tidy: clean"
