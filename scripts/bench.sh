#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/ or $BENCH_DIR), runs them, and prints every
# result as a ratio to its baseline measured in the same run, with the spread over the runs.
# The report leads with the copies as users make them (whole processes of the shell, the
# browser and, under Wine, cdroms-host, beside the tools users would pick instead:
# scripts/bench-commands.sh, scripts/wine-bench.sh); the module's own figures follow.
#
#   bash scripts/bench.sh [GOOGLE-BENCHMARK-FLAGS...]     e.g. --benchmark_filter=stream
#
# BENCH_PARTS (default "commands wine module") says which parts run. BENCH_BEFORE names a build
# of the code before a change, whose shell's copies are timed in the same rounds and reported
# after the rest. The commands' sizes and
# rounds are set by BENCH_ROUNDS, BENCH_BIG_MIB, BENCH_FILES, BENCH_FOLDERS and BENCH_WINE_MIB
# (see those scripts); for a quick run, e.g. BENCH_BIG_MIB=64 BENCH_FILES=1000 BENCH_ROUNDS=3.
# The module's benchmarks: BENCH_REPETITIONS (default 15) repetitions of every benchmark,
# BENCH_MIN_TIME (default 0.2) seconds each; BENCH_MEMORY_RUNS (default 5) fresh processes per
# listing-memory figure. BENCH_LARGE_FOLDERS (default 1000) and BENCH_LARGE_FILES (999) size the
# image whose tree is read at its mount (a million entries).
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

  # The image of a million entries (BENCH_LARGE_FOLDERS folders of BENCH_LARGE_FILES empty files),
  # made once and kept while its sizes stay: its tree takes minutes to write.
  large_dir=$build/bench-large
  large_sizes="${BENCH_LARGE_FOLDERS:-1000} folders of ${BENCH_LARGE_FILES:-999} files"
  if [ "$(cat "$large_dir/sizes" 2>/dev/null)" != "$large_sizes" ]; then
    echo "making the image of $large_sizes (once; some minutes)..."
    rm -rf "$large_dir"
    mkdir -p "$large_dir/tree"
    perl -e '
      my ($root, $folders, $files) = @ARGV;
      for my $d (0 .. $folders - 1) {
        my $dir = sprintf("%s/folder %04d", $root, $d);
        mkdir $dir or die "$dir: $!";
        for my $f (0 .. $files - 1) {
          open(my $out, ">", "$dir/file $f.txt") or die "$dir: $!";
          close($out);
        }
      }' "$large_dir/tree" "${BENCH_LARGE_FOLDERS:-1000}" "${BENCH_LARGE_FILES:-999}"
    xorriso -as mkisofs -quiet -R -J -joliet-long -V LARGE -o "$large_dir/large.iso" "$large_dir/tree" >/dev/null 2>&1
    rm -rf "$large_dir/tree"
    echo "$large_sizes" >"$large_dir/sizes"
  fi

  echo "running the benchmarks, $repetitions interleaved repetitions of ${min_time}s each (log: $results/console.txt)..."
  "$build/bench/cdroms_bench" \
    --data="$build/bench-data" --sample="$build/sample-disc" --large="$large_dir/large.iso" \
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
# The build before a change (BENCH_BEFORE, see bench-commands.sh), from the same rounds.
if [ -n "${BENCH_BEFORE:-}" ] && [ -e "$results/commands.txt.before" ]; then
  echo
  echo "The same rounds, the shell of the build before the change ($BENCH_BEFORE):"
  "$build/bench/bench_report" --commands "$results/commands.txt.before" | tee "$results/report-before.txt"
fi
