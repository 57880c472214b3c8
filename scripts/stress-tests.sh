#!/usr/bin/env bash
# Runs the whole suite again and again on a busy machine: RUNS runs in a row (default 20), each
# with ctest's usual parallelism, beside LOAD busy processes (default twice the cores), and stops
# at the first run that fails, with its summary. A test that passes only on an idle machine is
# found here. With --cores N the runs and the load share N cores (pinned with taskset), as on a
# small machine.
#
#   stress-tests.sh [--cores N] [RUNS [LOAD]]
#
# Not part of CI, which could not hold twenty suites: run by hand. BUILD_DIR as for test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=""
if [ "${1:-}" = --cores ]; then
  cores=${2:?--cores needs a count}
  shift 2
  exec taskset -c "0-$((cores - 1))" bash "$0" "$@"
fi
runs=${1:-20}
load=${2:-$(($(nproc) * 2))}
build=${BUILD_DIR:-build}
bash scripts/build.sh

busy=()
stop_load() { ((${#busy[@]})) && kill "${busy[@]}" 2>/dev/null; wait 2>/dev/null || true; }
trap stop_load EXIT
for ((i = 0; i < load; i++)); do
  (while :; do :; done) &
  busy+=("$!")
done
echo "stress: $runs runs on $(nproc) cores beside $load busy processes"
for ((run = 1; run <= runs; run++)); do
  start=$SECONDS
  if ! out=$(bash scripts/run-ctest.sh "$build" 2>&1); then
    echo "stress: run $run of $runs FAILED after $((SECONDS - start)) s:"
    printf '%s\n' "$out"
    exit 1
  fi
  echo "stress: run $run of $runs passed in $((SECONDS - start)) s ($(grep -o '[0-9]*% tests passed, [0-9]* tests failed out of [0-9]*' <<<"$out" | head -n 1))"
done
echo "stress: $runs runs passed"
