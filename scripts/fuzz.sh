#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it for a bounded time
# (FUZZ_SECONDS, default 60). A crash or a sanitizer report fails the run.
set -eu
cd "$(dirname "$0")/.."
: "${FUZZ_SECONDS:=60}"
scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Seeds: command lines that reach every option, grouping and both errors,
# words separated by NUL bytes.
corpus=build/fuzz/corpus
mkdir -p "$corpus"
printf -- '-p\0001\000-t\000-1\000-z\0000\000-l\0001\000-r' >"$corpus/all-options"
printf -- '-rl1\000-p2x\000word\000--\000-r' >"$corpus/grouped"
printf -- '-p\0001\000-x\000-t\0001' >"$corpus/bad-option"
printf -- '-l\000-4294967296\000-l' >"$corpus/missing-argument"

build/fuzz/tests/command_line_fuzzer "$corpus" -max_total_time="$FUZZ_SECONDS" \
  -close_fd_mask=2 -print_final_stats=1
