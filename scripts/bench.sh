#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/ or $BENCH_DIR), runs them with their
# repetitions interleaved, and prints every result as a ratio to its baseline measured in the
# same run, with the spread over the repetitions.
#
#   bash scripts/bench.sh [GOOGLE-BENCHMARK-FLAGS...]     e.g. --benchmark_filter=stream
#
# BENCH_REPETITIONS (default 15) repetitions of every benchmark, BENCH_MIN_TIME (default 0.2)
# seconds each; BENCH_MEMORY_RUNS (default 5) fresh processes per listing-memory figure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_DIR:-build-bench}
repetitions=${BENCH_REPETITIONS:-15}
min_time=${BENCH_MIN_TIME:-0.2}
memory_runs=${BENCH_MEMORY_RUNS:-5}

BUILD_DIR=$build BUILD_TARGETS="cdroms_bench host_walk listing_memory bench_report" \
  bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release
if [ ! -x "$build/bench/cdroms_bench" ]; then
  echo "the benchmarks were not built: Google Benchmark (libbenchmark-dev) is missing" >&2
  exit 1
fi

# Absolute: the benchmark program works inside a drive namespace of its own.
results="$(pwd)/$build/bench-results"
mkdir -p "$results"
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

echo
"$build/bench/bench_report" "$results/results.json" "$results/memory.txt" | tee "$results/report.txt"
