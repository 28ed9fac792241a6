#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails it. The vptr check is left
# out: the programs' own instrumented copies of library templates (such as
# shared_ptr's control block) also serve gRPC's objects, whose types that
# check cannot know, and it then reports gRPC's own destructors.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh jq
cmake --workflow --preset sanitize
scripts/lib/skips.sh build/sanitize
