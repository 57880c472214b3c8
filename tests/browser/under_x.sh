#!/usr/bin/env bash
# The program under a real X server, as a user starts it: a small disc in drive D:, the drive
# opened by key presses, a picture taken and checked (scripts/screenshot.sh does all of that),
# and nothing left behind once it quit: no drive namespace, no scratch files.
#   under_x.sh BROWSER SCREENSHOT-SCRIPT
set -euo pipefail
browser=${1:?usage: under_x.sh BROWSER SCREENSHOT-SCRIPT}
screenshot=${2:?usage: under_x.sh BROWSER SCREENSHOT-SCRIPT}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/disc/docs" "$scratch/tmp"
# The X keyboard library hands strndup a buffer without a NUL, as strndup allows; the sanitizers'
# strict string checks read that as an overflow.
# The desktop's libraries leave a few blocks to the end of the process (lsan.supp).
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
  LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export LSAN_OPTIONS
fi
printf 'first line\n' >"$scratch/disc/docs/a.txt"
printf 'Test disc.\n' >"$scratch/disc/README.txt"

TMPDIR=$scratch/tmp CDROMS_BROWSER=$browser SCREENSHOT_KEYS="Down Return Down Return Down" \
  bash "$screenshot" "$scratch/window.png" --no-machine-drives --disc "D:=$scratch/disc,label=TESTDISC" \
  --log "$scratch/log.txt"
test -s "$scratch/window.png"
left=$(find "$scratch/tmp" -mindepth 1 | head -n 5)
if [ -n "$left" ]; then
  echo "left behind in TMPDIR: $left" >&2
  exit 1
fi
echo "under_x: passed"
