#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the "slow" label
# included: those wait for the 30-second socket time-out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
cd build
ctest --output-on-failure -j4 --timeout 600
