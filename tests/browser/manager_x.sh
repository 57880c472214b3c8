#!/usr/bin/env bash
# The browser as a file manager under a real X server, by the keyboard: in the list, Ctrl+A
# selects every row, Ctrl+S saves them all into one folder and Ctrl+O hands each file to the
# desktop's application (a stand-in registered in private XDG directories); Ctrl+2 shows the
# icon view, where a picture gets its thumbnail (its colour is seen in the window); closing the
# drive by its arrow from inside a folder shows the drive's rows. Every step
# waits for what it expects (a window, a title, a file, a picture), never for a fixed time.
#   manager_x.sh BROWSER
set -euo pipefail
browser=${1:?usage: manager_x.sh BROWSER}
if [ -z "${CDROMS_MANAGER_X:-}" ]; then
  CDROMS_MANAGER_X=1 exec bash "$(dirname "$0")/../../scripts/with-x.sh" bash "$0" "$@"
fi
# shellcheck source=tests/browser/x_steps.sh
source "$(dirname "$0")/x_steps.sh"

mkdir -p "$scratch/disc/docs" "$scratch/disc/pictures" "$scratch/tmp" "$scratch/home" "$scratch/runtime" \
  "$scratch/data/applications" "$scratch/config" "$scratch/out"
chmod 700 "$scratch/runtime"
printf 'first\n' >"$scratch/disc/docs/a.txt"
printf 'second\n' >"$scratch/disc/docs/b.txt"
# b.txt the older of the two, as the Modified column sorts them.
touch -d '2020-05-01 12:00:00 UTC' "$scratch/disc/docs/a.txt"
touch -d '2001-05-01 12:00:00 UTC' "$scratch/disc/docs/b.txt"
convert -size 240x160 xc:'#ff0000' "$scratch/disc/pictures/red.png"

# The stand-in application for plain text: it notes each file it was handed.
cat >"$scratch/stand-in" <<SCRIPT
#!/bin/sh
cat "\$1" >>"$scratch/opened.txt"
SCRIPT
chmod +x "$scratch/stand-in"
cat >"$scratch/data/applications/cdroms-stand-in.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Stand-in
Exec=$scratch/stand-in %f
MimeType=text/plain;
DESKTOP
printf '[Default Applications]\ntext/plain=cdroms-stand-in.desktop\n' >"$scratch/config/mimeapps.list"

export LC_ALL=C.UTF-8 HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_RUNTIME_DIR=$scratch/runtime TMPDIR=$scratch/tmp XDG_CURRENT_DESKTOP='' DESKTOP_SESSION=''
"$browser" --no-machine-drives --disc "D:=$scratch/disc,label=TESTDISC" >"$scratch/out.txt" 2>&1 &
pid=$!
window=$(find_window 'CD/DVD drives browser')
xdotool windowfocus --sync "$window"

# D:, opened; docs; then the list beside, every row of it.
keys Down
until_true "the title to name D:" title_is "D: TESTDISC — CD/DVD drives browser"
keys Return Down Tab ctrl+a ctrl+s
dialog=$(find_window 'Save 2 items into the folder')
xdotool windowfocus --sync "$dialog"
keys ctrl+a
xdotool type --delay 5 "$scratch/out"
keys Return
until_true "both files saved" test -s "$scratch/out/b.txt"
until_true "both files saved" test -s "$scratch/out/a.txt"
[ "$(cat "$scratch/out/a.txt" "$scratch/out/b.txt")" = "$(printf 'first\nsecond')" ] || fail "the saved files differ"
echo "manager_x: Ctrl+A and Ctrl+S saved every selected row into one folder"

until_true "the window to be back" window_named 'CD/DVD drives browser'
xdotool windowfocus --sync "$window"
keys ctrl+o
opened_both() { [ "$(sort "$scratch/opened.txt" 2>/dev/null | tr '\n' ' ')" = "first second " ]; }
until_true "the stand-in to be handed both files" opened_both
echo "manager_x: Ctrl+O handed each selected file to the desktop's application"

# The Modified column's heading sorts the list by the dates the disc records: the oldest
# first, then the newest; Home then Ctrl+O opens the first row.
# shellcheck disable=SC2317  # called through until_true
opened_last() { [ "$(wc -l <"$scratch/opened.txt")" = "$1" ] && [ "$(tail -n 1 "$scratch/opened.txt")" = "$2" ]; }
xdotool mousemove --window "$window" 930 53 click 1
keys Home ctrl+o
until_true "the oldest file first by date" opened_last 3 second
# Further along the heading, so the second click is no double click.
xdotool mousemove --window "$window" 970 53 click 1
keys Home ctrl+o
until_true "the newest file first by date" opened_last 4 first
echo "manager_x: the Modified column sorts the list by the dates the disc records"

# The pictures folder in the icon view: the picture's red is seen once its thumbnail is made.
keys shift+Tab Down Return ctrl+2
red_seen() {
  import -window "$window" "$scratch/shot.png"
  local red
  red=$(convert "$scratch/shot.png" -fill black -fuzz 2% +opaque '#ff0000' -fill white -opaque '#ff0000' \
    -format '%[fx:int(mean*w*h)]' info:)
  [ "$red" -gt 2000 ]
}
until_true "the thumbnail of red.png" red_seen
echo "manager_x: the icon view shows the picture's thumbnail"

# D: closed by its arrow while its folder pictures is the place: D: becomes the place, and the
# view shows its two folders (their blue is seen) where it would otherwise stay blank.
xdotool mousemove --window "$window" 31 46 click 1
folders_seen() {
  import -window "$window" "$scratch/shot.png"
  local blue
  blue=$(convert "$scratch/shot.png" -crop 700x380+280+50 +repage -fill black -fuzz 15% +opaque '#5599dd' \
    -fill white -opaque '#5599dd' -format '%[fx:int(mean*w*h)]' info:)
  [ "$blue" -gt 2000 ]
}
until_true "the list to show D:'s folders once D: is closed from inside" folders_seen
until_true "D: to be the place" title_is "D: TESTDISC — CD/DVD drives browser"
echo "manager_x: closing a drive from inside one of its folders shows the drive"

keys ctrl+q
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
left=$(find "$scratch/tmp" -mindepth 1 | head -n 5)
[ -z "$left" ] || fail "left behind in TMPDIR: $left"
echo "manager_x: passed"
