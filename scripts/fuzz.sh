#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on its corpus, which grows
# in tests/fuzz/corpus/<target>/ (kept in the repository). Usage: fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(utf8_fuzz open_utf8_fuzz find_fuzz volume_identity_fuzz)

bash scripts/install-deps.sh
# Absolute paths throughout: the targets enter drive namespaces of their own.
build=$PWD/build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCDROMS_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" volume_seeds

# The worlds the targets build for themselves lie in a directory of this run's own, removed at
# the end: another run's stay as they are.
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/cdroms-fuzz-XXXXXX")
trap 'rm -rf "$run_dir"' EXIT
export TMPDIR=$run_dir

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  corpus=$PWD/tests/fuzz/corpus/$target
  mkdir -p "$corpus" "$build/findings/$target"
  echo "== $target: ${seconds}s"
  # New inputs go to a scratch directory first and are merged, so the kept corpus stays small.
  scratch=$(mktemp -d)
  # The hostile images' kin are made afresh as seeds, never kept: the generator is their source.
  seeds=()
  if [ "$target" = volume_identity_fuzz ]; then
    seeds=("$scratch.seeds")
    "$build/tests/fuzz/volume_seeds" "$scratch.seeds"
  fi
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/findings/$target/" -print_final_stats=1 "$scratch" "$corpus" "${seeds[@]}" \
        2>"$build/$target.log"; then
    echo "$target failed: see $build/$target.log and $build/findings/$target/"
    tail -n 40 "$build/$target.log"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/$target.log" || true
  "$build/tests/fuzz/$target" -merge=1 "$corpus" "$scratch" >/dev/null 2>&1 || true
  rm -rf "$scratch" "$scratch.seeds"
done
exit $status
