#!/usr/bin/env bash
# Installs what the build needs, then configures, builds and runs every test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh jq  # jq reads ptzsim's JSON log in the scenarios
cmake --workflow --preset default
