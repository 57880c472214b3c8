#!/usr/bin/env bash
# A damaged disc under a real X server, by the keyboard: a photo disc image cut off inside its
# pictures is in drive D:, and its folder of pictures is saved with Save As. The disc is in its
# drive, so the box says a picture cannot be read and offers Retry, Skip, Skip all and Cancel:
# Alt+R reads again and the box comes again; Alt+A (Skip all) answers it and every picture after
# it unasked; a box then lists what was skipped, and the folder saved holds the rest. Every step
# waits for what it expects (a window, a title, a file), never for a fixed time.
#   damaged_x.sh BROWSER
set -euo pipefail
browser=${1:?usage: damaged_x.sh BROWSER}
if [ -z "${CDROMS_DAMAGED_X:-}" ]; then
  CDROMS_DAMAGED_X=1 exec bash "$(dirname "$0")/../../scripts/with-x.sh" bash "$0" "$@"
fi
if [ ! -r /dev/fuse ] || [ ! -w /dev/fuse ]; then
  echo "damaged_x: skipped: FUSE cannot be used on this machine (/dev/fuse)"
  exit 77
fi
# shellcheck source=tests/browser/x_steps.sh
source "$(dirname "$0")/x_steps.sh"

mkdir -p "$scratch/photos/pictures" "$scratch/tmp" "$scratch/home" "$scratch/runtime" "$scratch/out"
chmod 700 "$scratch/runtime"
printf 'three pictures\n' >"$scratch/photos/pictures/about.txt"
for n in 1 2 3; do
  { printf 'PICTURE-START-%s' "$n"; head -c 307200 /dev/urandom; } >"$scratch/photos/pictures/p$n.png"
done
xorriso -as mkisofs -quiet -R -J -V PHOTOS -o "$scratch/full.iso" "$scratch/photos" >/dev/null 2>&1
# Cut a KiB into the first picture's data: the pictures cannot be read, the note before them can.
first=$(grep -obUa 'PICTURE-START-' "$scratch/full.iso" | head -n 1 | cut -d: -f1)
note=$(grep -obUa 'three pictures' "$scratch/full.iso" | head -n 1 | cut -d: -f1)
if [ -z "$first" ] || [ -z "$note" ] || [ "$note" -ge "$first" ]; then fail "the image's layout is not the one expected"; fi
head -c $((first + 1024)) "$scratch/full.iso" >"$scratch/cut.iso"

export LC_ALL=C.UTF-8 HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime TMPDIR=$scratch/tmp \
  XDG_CURRENT_DESKTOP="" DESKTOP_SESSION=""
"$browser" --no-machine-drives --disc "D:=$scratch/cut.iso" >"$scratch/out.txt" 2>&1 &
pid=$!
window=$(find_window 'CD/DVD drives browser')
xdotool windowfocus --sync "$window"

tree_on() { [ "$(xdotool getwindowname "$window")" = "$1 — D: PHOTOS — CD/DVD drives browser" ]; }
# shellcheck disable=SC2317  # called through until_true
right_until() {
  tree_on "$1" && return 0
  keys Right
  tree_on "$1"
}
keys Down
until_true "the title to name D: and its label" title_is "D: PHOTOS — CD/DVD drives browser"
until_true "the tree on pictures" right_until pictures
keys ctrl+s
dialog=$(find_window 'Save the directory as')
xdotool windowfocus --sync "$dialog"
keys ctrl+a
xdotool type --delay 5 "$scratch/out/saved"
keys Return

# The box of a disc that cannot be read, by its title.
box_id() { xdotool search --onlyvisible --name '^Disc cannot be read$' 2>/dev/null | head -n 1; }
first_box=$(find_window '^Disc cannot be read$')
xdotool windowfocus --sync "$first_box"
keys alt+r
# shellcheck disable=SC2317  # called through until_true
another_box() { local id; id=$(box_id); [ -n "$id" ] && [ "$id" != "$first_box" ]; }
until_true "the box to come again after Retry" another_box
echo "damaged_x: Retry read again, and the box came again"

second_box=$(box_id)
xdotool windowfocus --sync "$second_box"
keys alt+a
listed=$(find_window '^Files skipped$')
until_true "the note saved" test -s "$scratch/out/saved/about.txt"
[ "$(cat "$scratch/out/saved/about.txt")" = "three pictures" ] || fail "the note saved differs"
saved=$(cd "$scratch/out/saved" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$saved" = "./about.txt " ] || fail "the folder saved holds: $saved"
[ -z "$(box_id)" ] || fail "a box of a disc that cannot be read is still shown after Skip all"
echo "damaged_x: Skip all answered every picture; the box lists them; the folder holds the rest"

xdotool windowfocus --sync "$listed"
keys Return
until_true "the list of what was skipped to close" test -z "$(xdotool search --onlyvisible --name '^Files skipped$' 2>/dev/null)"
xdotool windowfocus --sync "$window"
keys ctrl+q
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
left=$(find "$scratch/tmp" "$scratch/out" -name '*cdroms-part*' | head -n 5)
[ -z "$left" ] || fail "part files left behind: $left"
echo "damaged_x: passed"
