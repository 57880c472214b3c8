#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/ or $BENCH_DIR), runs them, and prints every
# result as a ratio to its baseline measured in the same run, with the spread over the runs.
# The report leads with the copies as users make them (whole processes of the shell, the
# browser and, under Wine, cdroms-host, beside the tools users would pick instead:
# scripts/bench-commands.sh, scripts/wine-bench.sh); the module's own figures follow.
#
#   bash scripts/bench.sh [GOOGLE-BENCHMARK-FLAGS...]     e.g. --benchmark_filter=stream
#
# BENCH_PARTS (default "commands wine module") says which parts run. The commands' sizes and
# rounds are set by BENCH_ROUNDS, BENCH_BIG_MIB, BENCH_FILES, BENCH_FOLDERS and BENCH_WINE_MIB
# (see those scripts); for a quick run, e.g. BENCH_BIG_MIB=64 BENCH_FILES=1000 BENCH_ROUNDS=3.
# The module's benchmarks: BENCH_REPETITIONS (default 15) repetitions of every benchmark,
# BENCH_MIN_TIME (default 0.2) seconds each; BENCH_MEMORY_RUNS (default 5) fresh processes per
# listing-memory figure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_DIR:-build-bench}
parts=" ${BENCH_PARTS:-commands wine module} "
repetitions=${BENCH_REPETITIONS:-15}
min_time=${BENCH_MIN_TIME:-0.2}
memory_runs=${BENCH_MEMORY_RUNS:-5}

BUILD_DIR=$build BUILD_TARGETS="cdroms_bench host_walk listing_memory bench_report browser_save cdroms_shell cdroms_imagefs" \
  bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release
if [ ! -x "$build/bench/cdroms_bench" ]; then
  echo "the benchmarks were not built: Google Benchmark (libbenchmark-dev) is missing" >&2
  exit 1
fi

# Absolute: the benchmark program works inside a drive namespace of its own.
results="$(pwd)/$build/bench-results"
mkdir -p "$results"
report=()

if [[ $parts == *" commands "* ]]; then
  bash scripts/bench-commands.sh "$build" "$results/commands.txt" ||
    echo "skipped commands bench-commands.sh failed (its lines above say why)" >>"$results/commands.txt"
  report+=(--commands "$results/commands.txt")
fi
if [[ $parts == *" wine "* ]]; then
  if [[ $parts != *" commands "* ]]; then
    printf 'cores %s\nload %s\n' "$(nproc)" "$(cut -d ' ' -f 1-3 /proc/loadavg)" >"$results/commands.txt"
    report+=(--commands "$results/commands.txt")
  fi
  bash scripts/wine-bench.sh --times "$results/commands.txt" ||
    echo "skipped wine wine-bench.sh failed (its lines above say why)" >>"$results/commands.txt"
fi

if [[ $parts == *" module "* ]]; then
  bash scripts/make-sample-disc.sh "$build/sample-disc"
  echo "making the listing directories (once)..."
  "$build/bench/listing_memory" make "$build/bench-data"

  echo "running the benchmarks, $repetitions interleaved repetitions of ${min_time}s each (log: $results/console.txt)..."
  "$build/bench/cdroms_bench" \
    --data="$build/bench-data" --sample="$build/sample-disc" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="$min_time" \
    --benchmark_out="$results/results.json" --benchmark_out_format=json "$@" \
    >"$results/console.txt" 2>&1 || { tail -n 40 "$results/console.txt"; exit 1; }

  echo "measuring the memory of listings, $memory_runs fresh processes each..."
  : >"$results/memory.txt"
  for ((run = 0; run < memory_runs; run++)); do
    for n in 1000 10000 100000; do
      for method in module plain; do
        "$build/bench/listing_memory" "$method" "$build/bench-data" "$n" >>"$results/memory.txt"
      done
    done
  done
  report+=("$results/results.json" "$results/memory.txt")
fi

echo
"$build/bench/bench_report" "${report[@]}" | tee "$results/report.txt"
