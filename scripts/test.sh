#!/usr/bin/env bash
# Installs what the build needs, then configures, builds and runs every test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --workflow --preset default
