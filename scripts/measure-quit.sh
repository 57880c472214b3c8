#!/usr/bin/env bash
# How long Ctrl+Q takes when nothing is copying: from the key press to the window gone, and to
# the program's end, over several runs under a virtual X server of their own (a disc image in
# D:, so that a mount is taken away too). Prints each run and the medians, in milliseconds.
#
#   measure-quit.sh [RUNS] [BROWSER]
set -euo pipefail
runs=${1:-9}
browser=${2:-${BUILD_DIR:-build}/host/cdroms-browser}
if [ -z "${CDROMS_MEASURE_X:-}" ]; then
  CDROMS_MEASURE_X=1 exec bash "$(dirname "$0")/with-x.sh" bash "$0" "$runs" "$browser"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/disc/docs" "$scratch/runtime"
chmod 700 "$scratch/runtime"
printf 'a\n' >"$scratch/disc/docs/a.txt"
xorriso -as mkisofs -quiet -R -J -V QUIT -o "$scratch/disc.iso" "$scratch/disc" >/dev/null 2>&1
export LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$scratch/runtime
now_ms() { echo $(($(date +%s%N) / 1000000)); }
gone=() ended=()
for ((run = 1; run <= runs; run++)); do
  "$browser" --no-machine-drives --disc "D:=$scratch/disc.iso" >"$scratch/out.txt" 2>&1 &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name 'CD/DVD' | head -n 1)
  xdotool windowfocus --sync "$window"
  # Once the window has opened the drive, as a user would have.
  xdotool key --clearmodifiers Down Return
  until [ "$(xdotool getwindowname "$window")" = "D: QUIT — CD/DVD drives browser" ]; do sleep 0.05; done
  start=$(now_ms)
  xdotool key --clearmodifiers ctrl+q
  while xdotool search --onlyvisible --name 'CD/DVD' 2>/dev/null | grep -qx "$window"; do :; done
  window_gone=$(now_ms)
  wait "$pid"
  end=$(now_ms)
  gone+=($((window_gone - start)))
  ended+=($((end - start)))
  echo "run $run: window gone after $((window_gone - start)) ms, program ended after $((end - start)) ms"
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
echo "median: window gone after $(median "${gone[@]}") ms, program ended after $(median "${ended[@]}") ms"
