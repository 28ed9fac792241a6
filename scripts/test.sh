#!/usr/bin/env bash
# Installs what the build needs, then configures, builds and runs every test,
# and names each test that skipped, with its reason.
set -eu
cd "$(dirname "$0")/.."
# jq reads ptzsim's JSON log in the scenarios; capsh drops a capability;
# python3 runs the example client of a session.
scripts/install-deps.sh jq libcap2-bin python3
cmake --workflow --preset default
scripts/lib/skips.sh build/default
