#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on its corpus, which grows
# in tests/fuzz/corpus/<target>/ (kept in the repository); the readers of disc images and of
# CD images' tracks start from images made afresh each run, and their corpora, of images, grow in
# build-fuzz/corpus/ instead.
# Usage: fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(utf8_fuzz open_utf8_fuzz find_fuzz volume_identity_fuzz disc_format_fuzz tracks_fuzz)

bash scripts/install-deps.sh
# Absolute paths throughout: the targets enter drive namespaces of their own.
build=$PWD/build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCDROMS_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" volume_seeds

# The worlds the targets build for themselves lie in a directory of this run's own, removed at
# the end: another run's stay as they are. In memory where the machine has it: every input
# writes its disc and the machine's tables there.
scratch_root=${TMPDIR:-}
if [ -z "$scratch_root" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_root=/dev/shm; fi
run_dir=$(mktemp -d "${scratch_root:-/tmp}/cdroms-fuzz-XXXXXX")
trap 'rm -rf "$run_dir"' EXIT
export TMPDIR=$run_dir

# Seeds the targets start from besides their corpus, made afresh each run: for the reader of
# disc images, images of every kind the makers here write, as their sectors that are not zeros.
seed_dir=$run_dir/seeds
make_disc_seeds() {
  cmake --build "$build" --target disc_format_seed >/dev/null
  local w=$seed_dir/work out=$seed_dir/disc_format_fuzz
  mkdir -p "$w/tree/deep/a/b/c/d/e/f/g/h/i" "$out"
  echo hello >"$w/tree/a.txt"; echo x >"$w/tree/deep/a/b/c/d/e/f/g/h/i/f.txt"; ln -s a.txt "$w/tree/link"
  xorriso -as mkisofs -quiet -R -J -o "$w/rrj.iso" "$w/tree" 2>/dev/null
  xorriso -report_about SORRY -outdev "stdio:$w/joliet.iso" -rockridge off -joliet on -map "$w/tree" / -commit >/dev/null 2>&1
  # Files recorded compressed (zisofs): a text that compresses, beside the tree's own.
  mkdir -p "$w/zisofs-tree"
  yes "a line of text that compresses" | head -c 100000 >"$w/zisofs-tree/text.txt" || true
  xorriso -report_about SORRY -outdev "stdio:$w/zisofs.iso" -map "$w/zisofs-tree" / -set_filter_r --zisofs / -- -commit >/dev/null 2>&1
  # ... and in version 2 (64-bit block places), marked by ZF and by Z2.
  xorriso -report_about SORRY -zisofs version_2=on -outdev "stdio:$w/zisofs2.iso" -map "$w/zisofs-tree" / \
    -set_filter_r --zisofs / -- -commit >/dev/null 2>&1
  xorriso -report_about SORRY -zisofs version_2=on:susp_z2=on:block_size_v2=32k -outdev "stdio:$w/zisofs2-z2.iso" \
    -map "$w/zisofs-tree" / -set_filter_r --zisofs / -- -commit >/dev/null 2>&1
  genisoimage -quiet -R -udf -o "$w/bridge.iso" "$w/tree" 2>/dev/null
  local m
  for m in "hd -b 512" "cdr" "cdrw" "bdr" "dvd -b 4096"; do
    rm -f "$w/u.img"; truncate -s 2M "$w/u.img"
    # shellcheck disable=SC2086
    mkudffs --media-type=$m "$w/u.img" >/dev/null 2>&1 && cp "$w/u.img" "$w/udf-${m// /_}.img"
  done
  "$build/tests/fuzz/disc_format_seed" --written "$w"
  for image in "$w"/*.iso "$w"/*.img; do
    [ -e "$image" ] && "$build/tests/fuzz/disc_format_seed" "$image" >"$out/$(basename "$image").seed"
  done
  rm -rf "$w"
}
# For the readers of sheets and containers: each kind the tests' writer writes, and a CHD of
# chdman's, around a small file system.
make_track_seeds() {
  cmake --build "$build" --target tracks_seed >/dev/null
  local w=$seed_dir/track-work out=$seed_dir/tracks_fuzz
  mkdir -p "$w/tree" "$out"
  echo hello >"$w/tree/a.txt"
  xorriso -as mkisofs -quiet -R -J -o "$w/d.iso" "$w/tree" 2>/dev/null
  "$build/tests/fuzz/tracks_seed" "$w/d.iso" "$out"
  if command -v chdman >/dev/null; then
    "$build/tests/fuzz/tracks_seed" --cue "$w/d.iso" "$w"
    chdman createcd -f -i "$w/d.cue" -o "$w/d.chd" >/dev/null 2>&1 &&
      "$build/tests/fuzz/tracks_seed" --wrap d.chd "$w/d.chd" >"$out/chd"
  fi
  rm -rf "$w"
}
for target in "${targets[@]}"; do
  mkdir -p "$seed_dir/$target"
  [ "$target" != disc_format_fuzz ] || make_disc_seeds
  [ "$target" != tracks_fuzz ] || make_track_seeds
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# fuzz_one TARGET: one target's run, its lines into $run_dir/TARGET.out; fails when it found
# something.
fuzz_one() {
  local target=$1 corpus scratch seeds=() status=0
  corpus=$PWD/tests/fuzz/corpus/$target
  [ "$target" != disc_format_fuzz ] && [ "$target" != tracks_fuzz ] || corpus=$build/corpus/$target
  mkdir -p "$corpus" "$build/findings/$target"
  echo "== $target: ${seconds}s"
  # New inputs go to a scratch directory first and are merged, so the kept corpus stays small.
  scratch=$(mktemp -d)
  # The hostile images' kin are made afresh as seeds, never kept: the generator is their source.
  if [ "$target" = volume_identity_fuzz ]; then
    seeds=("$scratch.seeds")
    "$build/tests/fuzz/volume_seeds" "$scratch.seeds"
  fi
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/findings/$target/" -print_final_stats=1 "$scratch" "$corpus" "${seeds[@]}" \
        "$seed_dir/$target" 2>"$build/$target.log"; then
    echo "$target failed: see $build/$target.log and $build/findings/$target/"
    tail -n 40 "$build/$target.log"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/$target.log" || true
  "$build/tests/fuzz/$target" -merge=1 "$corpus" "$scratch" >/dev/null 2>&1 || true
  rm -rf "$scratch" "$scratch.seeds"
  return $status
}
# Each target is one process: they run side by side, as many at once as there are cores, each
# for its whole time. Their lines are printed in the list's order.
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  { fuzz_one "$target" >"$run_dir/$target.out" 2>&1 || touch "$run_dir/$target.failed"; } &
done
wait
status=0
for target in "${targets[@]}"; do
  cat "$run_dir/$target.out"
  [ ! -e "$run_dir/$target.failed" ] || status=1
done
exit $status
