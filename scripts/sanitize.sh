#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh jq
cmake --workflow --preset sanitize
