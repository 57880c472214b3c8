#!/usr/bin/env bash
# Builds the project and runs every test, with a short summary (scripts/run-ctest.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/run-ctest.sh "${BUILD_DIR:-build}"
