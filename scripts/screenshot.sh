#!/usr/bin/env bash
# Starts cdroms-browser as a user starts it, under a virtual X server of its own, opens branches
# with key presses, and takes a picture of its window. The picture must not be blank, must have
# the window's size, and must differ from the one taken before the keys (the branches opened);
# the program must then quit on Ctrl+Q with status 0.
#
#   screenshot.sh OUTPUT.png [BROWSER-OPTION...]
#
# Without options it builds the project and shows a scene, SCREENSHOT_SCENE, which is how the
# pictures in docs/ are made:
#   bash scripts/screenshot.sh docs/browser.png                          the sample disc in D:
#   SCREENSHOT_SCENE=icons bash scripts/screenshot.sh docs/browser-icons.png   a disc of pictures
#                                                                        in the icon view
#   SCREENSHOT_SCENE=no-drives bash scripts/screenshot.sh docs/browser-no-drives.png   no drive
#   SCREENSHOT_SCENE=damaged bash scripts/screenshot.sh docs/browser-unreadable.png   a photo disc
#                                                                        image cut off inside its
#                                                                        pictures, saved: the box
#                                                                        of a disc that cannot be read
#   SCREENSHOT_SCENE=damaged-skipped bash scripts/screenshot.sh docs/browser-skipped.png   the same,
#                                                                        answered Skip all: the
#                                                                        box that lists what was skipped
# CDROMS_BROWSER names the program (default build/host/cdroms-browser); SCREENSHOT_KEYS the keys
# pressed, in xdotool's names (default: the scene's; for the sample disc, open drive D:, then its
# directory docs, then select a.txt and every row of the list beside). With no keys to press, the
# picture need not differ from the first. A scene may picture another window than the program's
# main one (a box the keys opened), and press keys after the picture to close it.
set -euo pipefail
output=${1:?usage: screenshot.sh OUTPUT.png [BROWSER-OPTION...]}
shift
scene=${SCREENSHOT_SCENE:-sample}
if [ $# -eq 0 ] && [ -z "${CDROMS_SCREENSHOT_X:-}" ]; then
  bash "$(dirname "$0")/build.sh"
  case $scene in
    sample)
      set -- --no-machine-drives --disc "D:=${BUILD_DIR:-build}/sample-disc,label=SAMPLE"
      ;;
    icons)
      # Pictures made here, reproducibly: gradients and patterns of ImageMagick's own.
      pictures=${BUILD_DIR:-build}/sample-pictures
      rm -rf "$pictures"
      mkdir -p "$pictures"
      n=0
      for colours in skyblue-navy gold-firebrick palegreen-darkgreen plum-purple orange-brown lightcyan-teal; do
        n=$((n + 1))
        convert -size 320x240 "gradient:${colours%-*}-${colours#*-}" "$pictures/holiday-$n.png"
      done
      for pattern in checkerboard hexagons bricks; do
        convert -size 240x240 "pattern:$pattern" -fill steelblue -opaque black "$pictures/$pattern.png"
      done
      printf 'Photos of the summer.\n' >"$pictures/README.txt"
      set -- --no-machine-drives --disc "D:=$pictures,label=PHOTOS"
      ;;
    no-drives)
      set -- --no-machine-drives
      ;;
    damaged | damaged-skipped)
      # A photo disc cut a little into its first picture: the note before it reads, no picture does.
      damaged=${BUILD_DIR:-build}/sample-damaged
      rm -rf "$damaged"
      mkdir -p "$damaged/disc/holiday"
      printf 'Photos of the summer.\n' >"$damaged/disc/holiday/about.txt"
      for colours in skyblue-navy gold-firebrick palegreen-darkgreen; do
        convert -size 320x240 "gradient:${colours%-*}-${colours#*-}" "$damaged/disc/holiday/holiday-${colours%-*}.png"
      done
      xorriso -as mkisofs -quiet -R -J -V PHOTOS -o "$damaged/full.iso" "$damaged/disc" >/dev/null 2>&1
      first=$(grep -obUa 'IHDR' "$damaged/full.iso" | head -n 1 | cut -d: -f1)
      head -c "$first" "$damaged/full.iso" >"$damaged/cut.iso"
      set -- --no-machine-drives --disc "D:=$damaged/cut.iso"
      ;;
    *)
      echo "screenshot.sh: no scene $scene (sample, icons, no-drives, damaged, damaged-skipped)" >&2
      exit 2
      ;;
  esac
fi
if [ -z "${CDROMS_SCREENSHOT_X:-}" ]; then
  # Here only inside the X server this run starts; the display of the session is left alone.
  CDROMS_SCREENSHOT_X=1 exec bash "$(dirname "$0")/with-x.sh" bash "$0" "$output" "$@"
fi

browser=${CDROMS_BROWSER:-${BUILD_DIR:-build}/host/cdroms-browser}
case $scene in
  icons) scene_keys="Down ctrl+2" ;;
  no-drives) scene_keys="" ;;
  # D:, its folder, Save As into the home's Downloads.
  damaged) scene_keys="Down Right Right ctrl+s Return" shown='^Disc cannot be read$' after_keys=Escape ;;
  damaged-skipped)
    scene_keys="Down Right Right ctrl+s Return" shown='^Files skipped$' after_keys=Escape
    # Skip all, once its box is there.
    first_shown='^Disc cannot be read$' first_keys=alt+a
    ;;
  *) scene_keys="Down Return Down Down Return Down Tab ctrl+a" ;;
esac
keys=${SCREENSHOT_KEYS-$scene_keys}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "screenshot.sh: $*" >&2
  exit 1
}

export LC_ALL=${LC_ALL:-C.UTF-8} XDG_RUNTIME_DIR=$scratch
if [ -n "${shown:-}" ]; then
  # What Save As writes lands here and goes with it.
  mkdir -p "$scratch/home/Downloads"
  export HOME=$scratch/home
fi
"$browser" "$@" >"$scratch/out.txt" 2>&1 &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name 'CD/DVD' | head -n 1) ||
  fail "no window appeared: $(cat "$scratch/out.txt")"
xdotool windowfocus --sync "$window"
sleep 0.5  # the first paint
picture() {
  import -window "$window" "$1"
}
picture "$scratch/before.png"
for key in $keys; do
  xdotool key --clearmodifiers "$key"
  sleep 0.2
done
sleep "${SCREENSHOT_SETTLE:-1}"  # what the keys opened, and the thumbnails, painted
main=$window
if [ -n "${first_shown:-}" ]; then
  box=$(timeout 30 xdotool search --sync --onlyvisible --name "$first_shown" | head -n 1) ||
    fail "no window named '$first_shown' appeared: $(cat "$scratch/out.txt")"
  xdotool windowfocus --sync "$box"
  for key in ${first_keys:-}; do xdotool key --clearmodifiers "$key"; done
fi
if [ -n "${shown:-}" ]; then
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$shown" | head -n 1) ||
    fail "no window named '$shown' appeared: $(cat "$scratch/out.txt")"
  sleep 0.5  # its first paint
fi
picture "$scratch/after.png"

eval "$(xdotool getwindowgeometry --shell "$window")"
size=$(identify -format '%w %h' "$scratch/after.png")
[ "$size" = "$WIDTH $HEIGHT" ] || fail "the picture is $size, the window ${WIDTH}x$HEIGHT"
colours=$(identify -format '%k' "$scratch/after.png")
[ "$colours" -gt 16 ] || fail "the picture is blank ($colours colours)"
changed=$(compare -metric AE "$scratch/before.png" "$scratch/after.png" null: 2>&1 || true)
[ -z "$keys" ] || [ -n "${shown:-}" ] || [ "${changed%% *}" != 0 ] || fail "the keys changed nothing in the window"

for key in ${after_keys:-}; do
  xdotool key --clearmodifiers "$key"
  sleep 0.2
done
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+q
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status: $(cat "$scratch/out.txt")"
# Kept small: a palette of 256 colours is plenty for a window.
convert "$scratch/after.png" -strip -define png:compression-level=9 "PNG8:$output"
echo "screenshot.sh: ${WIDTH}x$HEIGHT, $colours colours, $changed pixels changed by the keys: $output"
