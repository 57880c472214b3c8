#!/usr/bin/env bash
# Measures the Windows build under Wine, each figure beside a baseline taken in the same run:
# a 200 MiB file of a disc read whole by cdroms-host through the module, at 64 KiB blocks and at
# 2 KiB, against Linux cat of the same file, both into a pipe; the emulator's own start, which
# every program run pays; and the time from LoadLibraryW to the first root() in the host built
# for Microsoft's ABI. Each figure is the best of RUNS runs (default 5).
#
#   wine-bench.sh [--times FILE]
#
# With --times, what scripts/bench.sh reports instead: cdroms-host cat of a file of
# BENCH_WINE_MIB mebibytes (default 1024) into a file beside it, against plain-read (the host's
# start, then ReadFile at 1 MiB) doing the same, BENCH_ROUNDS (default 5) rounds interleaved
# after one untimed, each command after a sync and with the file in the page cache; a line
# "time KEY SECONDS" a run is appended to FILE, for bench_report --commands.
#
# Environment: CDROMS_WINE_BUILD (default build-win), RUNS, JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
times=""
if [ "${1:-}" = --times ]; then
  times=$(realpath "${2:?usage: wine-bench.sh [--times FILE]}")
elif [ $# -gt 0 ]; then
  echo "usage: wine-bench.sh [--times FILE]" >&2
  exit 2
fi
build=${CDROMS_WINE_BUILD:-$root/build-win}
jobs=${JOBS:-$(nproc)}
runs=${RUNS:-5}

source scripts/packages.sh
install_missing wine wine32:i386 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest libboost-dev cmake \
  ninja-build clang lld llvm python3
toolkit=$(bash scripts/windows-toolkit.sh)
source scripts/wine-prefix.sh
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCDROMS_WINDOWS_TOOLKIT="$toolkit" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

file=$scratch/machine/k/bench.bin
host=$build/bin/cdroms-host.exe

if [ -n "$times" ]; then
  rounds=${BENCH_ROUNDS:-5}
  bytes=$((${BENCH_WINE_MIB:-1024} << 20))
  head -c "$bytes" /dev/urandom >"$file"
  out=$scratch/machine/k/out.bin
  printf 'bytes wine %s\nrounds wine %s\n' "$bytes" "$rounds" >>"$times"
  echo "timing cdroms-host cat under Wine beside ReadFile, $rounds interleaved rounds..."
  # Round 0 is not timed: the emulator's first starts of a program are slower than the rest.
  for ((round = 0; round <= rounds; round++)); do
    cat "$file" >/dev/null
    for key in $(printf '%s\n' host plain_read | shuf); do
      rm -f "$out"
      sync
      start=${EPOCHREALTIME//[!0-9]/}
      case $key in
        host) wine "$host" cat K:/bench.bin </dev/null >"$out" ;;
        plain_read) wine "$build/bin/plain-read.exe" 'K:\bench.bin' </dev/null >"$out" ;;
      esac
      end=${EPOCHREALTIME//[!0-9]/}
      if ((round == 0)); then
        cmp -s "$file" "$out" || { echo "wine-bench: the copy of $key is not the file" >&2; exit 1; }
        continue
      fi
      printf 'time wine/%s %d.%06d\n' "$key" "$(((end - start) / 1000000))" "$(((end - start) % 1000000))" >>"$times"
    done
  done
  rm -f "$file" "$out"
  exit 0
fi

head -c $((200 << 20)) /dev/urandom >"$file"

# The best of the runs of a command whose output goes into a pipe, in milliseconds.
best() {
  local least="" i start took
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" </dev/null | cat >/dev/null
    took=$((($(date +%s%N) - start) / 1000000))
    [ -z "$least" ] || [ "$took" -lt "$least" ] && least=$took
  done
  echo "$least"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

cat "$file" >/dev/null   # into the page cache for both
cat_ms=$(best cat "$file")
start_ms=$(best wine "$host" drives)
read64_ms=$(best wine "$host" cat K:/bench.bin)
read2_ms=$(best wine "$host" --block-size 2048 cat K:/bench.bin)
cmp <(wine "$host" cat K:/bench.bin </dev/null) "$file" || { echo "the copy is not the file"; exit 1; }
rm -f "$file"

echo "200 MiB, best of $runs, into a pipe:"
echo "  Linux cat                          $cat_ms ms  (baseline)"
echo "  cdroms-host cat, 64 KiB blocks     $read64_ms ms  ($(ratio "$read64_ms" "$cat_ms")x cat)"
echo "  cdroms-host cat, 2 KiB blocks      $read2_ms ms  ($(ratio "$read2_ms" "$cat_ms")x cat, $(ratio "$read2_ms" "$read64_ms")x 64 KiB)"
echo "  the emulator starting a program    $start_ms ms  (in each cdroms-host figure)"
bash tests/msvc_abi/abi-cases.sh wine "$build/bin" | grep 'first root' | sed -n '1s/^/  /p'
