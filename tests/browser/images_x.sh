#!/usr/bin/env bash
# Disc images opened from the desktop under a real X server: a double-click (xdg-open, through
# the desktop entry the project installs, with its %f and disc-image types) starts the browser
# with the image in a drive of its own; File > Open Disc Image (Ctrl+Shift+O) puts another into
# the next drive; after an eject, Drive > Insert Image (Ctrl+Shift+I) puts one into that drive.
# Every step waits for what it expects (a window, a title), never for a fixed time.
#   images_x.sh BROWSER DESKTOP-ENTRY
set -euo pipefail
browser=${1:?usage: images_x.sh BROWSER DESKTOP-ENTRY}
entry=${2:?usage: images_x.sh BROWSER DESKTOP-ENTRY}
if [ -z "${CDROMS_IMAGES_X:-}" ]; then
  CDROMS_IMAGES_X=1 exec bash "$(dirname "$0")/../../scripts/with-x.sh" bash "$0" "$@"
fi
if [ ! -r /dev/fuse ] || [ ! -w /dev/fuse ]; then
  echo "images_x: skipped: FUSE cannot be used on this machine (/dev/fuse)"
  exit 77
fi
# shellcheck source=tests/browser/x_steps.sh
source "$(dirname "$0")/x_steps.sh"

mkdir -p "$scratch/photos" "$scratch/second" "$scratch/bin" "$scratch/data/applications" "$scratch/config" \
  "$scratch/runtime" "$scratch/tmp" "$scratch/home"
chmod 700 "$scratch/runtime"
printf 'p\n' >"$scratch/photos/p.txt"
printf 's\n' >"$scratch/second/s.txt"
xorriso -as mkisofs -quiet -R -J -V PHOTOS -o "$scratch/photos.iso" "$scratch/photos" >/dev/null 2>&1
xorriso -as mkisofs -quiet -R -J -V SECOND -o "$scratch/second.iso" "$scratch/second" >/dev/null 2>&1

# The installed entry as it is, finding the program on PATH; the machine's own drives are left
# out, so that the letters are known.
cp "$entry" "$scratch/data/applications/cdroms-browser.desktop"
cat >"$scratch/bin/cdroms-browser" <<SCRIPT
#!/bin/sh
echo "\$@" >"$scratch/args"
exec "$browser" --no-machine-drives "\$@" >"$scratch/out.txt" 2>&1
SCRIPT
chmod +x "$scratch/bin/cdroms-browser"
printf '[Default Applications]\napplication/x-iso9660-image=cdroms-browser.desktop\napplication/x-cd-image=cdroms-browser.desktop\n' \
  >"$scratch/config/mimeapps.list"
export LC_ALL=C.UTF-8 HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_RUNTIME_DIR=$scratch/runtime TMPDIR=$scratch/tmp XDG_CURRENT_DESKTOP='' DESKTOP_SESSION='' \
  PATH=$scratch/bin:$PATH

# The double-click: the desktop hands the image's path to the entry's %f.
xdg-open "$scratch/photos.iso" &
until_true "the program to start" test -s "$scratch/args"
[ "$(cat "$scratch/args")" = "$scratch/photos.iso" ] || fail "the entry passed $(cat "$scratch/args")"
window=$(find_window 'CD/DVD drives browser')
pid=$(xdotool getwindowpid "$window")
until_true "the image in D:" title_is "D: PHOTOS — CD/DVD drives browser"
echo "images_x: a double-click on an .iso opened it in drive D:"

# Ctrl+Shift+O, the path typed in the dialog: the image goes into E:, which is shown.
xdotool windowfocus --sync "$window"
keys ctrl+shift+o
dialog=$(find_window 'Open Disc Image')
xdotool windowfocus --sync "$dialog"
xdotool type --delay 5 "$scratch/second.iso"
keys Return
until_true "the second image in E:" title_is "E: SECOND — CD/DVD drives browser"
echo "images_x: File > Open Disc Image put the image into E:"

# E: ejected, then Ctrl+Shift+I puts the first image into it.
xdotool windowfocus --sync "$window"
keys ctrl+e
until_true "E: to be empty" title_is "E: No disc — CD/DVD drives browser"
keys ctrl+shift+i
dialog=$(find_window 'Insert a Disc Image into E:')
xdotool windowfocus --sync "$dialog"
xdotool type --delay 5 "$scratch/photos.iso"
keys Return
until_true "the image in E:" title_is "E: PHOTOS — CD/DVD drives browser"
echo "images_x: Drive > Insert Image put an image into the empty drive"

xdotool windowfocus --sync "$window"
keys ctrl+q
until_true "the program to end" test ! -e "/proc/$pid"
left=$(find "$scratch/tmp" -mindepth 1 | head -n 5)
[ -z "$left" ] || fail "left behind in TMPDIR: $left"
echo "images_x: passed"
