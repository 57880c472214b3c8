#!/usr/bin/env bash
# Configures and builds the project in build/ (or $BUILD_DIR), after installing what it needs.
# The arguments go to the configure step; BUILD_TARGETS names the targets to build (default:
# everything). The build's lines go to BUILD_DIR/build.log; a failure shows its failing steps.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
mkdir -p "$build"
log=$build/build.log
read -r -a targets <<<"${BUILD_TARGETS:-}"
echo "building in $build/ (log: $log)..."
if ! { cmake -S . -B "$build" -G Ninja "$@" && cmake --build "$build" ${targets[@]+--target "${targets[@]}"}; } \
     >"$log" 2>&1; then
  # Ninja starts each failing step's lines with FAILED:; the progress lines between are left out.
  if grep -q '^FAILED:' "$log"; then
    sed -n '/^FAILED:/,$p' "$log" | grep -v '^\[[0-9]*/[0-9]*\] '
  else
    tail -n 40 "$log"
  fi
  echo "the build failed (log: $log)"
  exit 1
fi
