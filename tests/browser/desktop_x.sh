#!/usr/bin/env bash
# The browser under a real X server, driven by key presses as a user drives it: Ctrl+I at the
# question puts the disc back and Return answers OK, as Alt+D and I from the Drive menu do; after
# an eject and Cancel the drive shows no disc; the context menu opens a file with the application
# the desktop has for its type (a stand-in registered in private XDG directories); a drag out
# makes its copy in the program's private directory when it starts, which goes when the program
# quits. Every step waits for what it expects (a window, a title, a file), never for a fixed time.
#   desktop_x.sh BROWSER
set -euo pipefail
browser=${1:?usage: desktop_x.sh BROWSER}
if [ -z "${CDROMS_DESKTOP_X:-}" ]; then
  CDROMS_DESKTOP_X=1 exec bash "$(dirname "$0")/../../scripts/with-x.sh" bash "$0" "$@"
fi
# shellcheck source=tests/browser/x_steps.sh
source "$(dirname "$0")/x_steps.sh"

mkdir -p "$scratch/disc/data" "$scratch/disc/docs" "$scratch/tmp" "$scratch/home/Downloads" "$scratch/runtime" \
  "$scratch/data/applications" "$scratch/config" "$scratch/out"
chmod 700 "$scratch/runtime"
printf 'first line\n' >"$scratch/disc/docs/a.txt"
head -c 4194304 /dev/urandom >"$scratch/disc/data/big.bin"

# The stand-in application for plain text: it keeps what it was handed.
cat >"$scratch/stand-in" <<SCRIPT
#!/bin/sh
cat "\$1" >"$scratch/opened.txt.part" && echo "\$1" >"$scratch/opened-path" && mv "$scratch/opened.txt.part" "$scratch/opened.txt"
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
  XDG_RUNTIME_DIR=$scratch/runtime TMPDIR=$scratch/tmp XDG_CURRENT_DESKTOP="" DESKTOP_SESSION=""
"$browser" --no-machine-drives --disc "D:=$scratch/disc,label=TESTDISC" --eject-after-bytes 1048576 \
  --log "$scratch/log.txt" >"$scratch/out.txt" 2>&1 &
pid=$!
window=$(find_window 'CD/DVD drives browser')
xdotool windowfocus --sync "$window"

# The tree is on ENTRY of D:: below a drive, the title begins with the entry's name.
tree_on() { [ "$(xdotool getwindowname "$window")" = "$1 — D: TESTDISC — CD/DVD drives browser" ]; }
# Right opens the folder the tree is on, and on an open one goes to its first entry once the
# folder is listed: pressed until the tree is on ENTRY, that first entry.
# shellcheck disable=SC2317  # called through until_true
right_until() {
  tree_on "$1" && return 0
  keys Right
  tree_on "$1"
}
# Each key is pressed once the tree shows what it acts on.
into() { until_true "the tree on $1" right_until "$1"; }

# D:, its root, data, big.bin; the title names the drive and its label.
keys Down
until_true "the title to name D: and its label" title_is "D: TESTDISC — CD/DVD drives browser"
into data
into big.bin

# Save As of the selected file to PATH, typed in the dialog; the disc goes out after 1 MiB, and
# the question's box has the keyboard.
save_as_until_the_question() {
  keys ctrl+s
  local dialog question
  dialog=$(find_window 'Save the file as')
  xdotool windowfocus --sync "$dialog"
  keys ctrl+a
  xdotool type --delay 5 "$1"
  keys Return
  question=$(find_window 'Insert disc')
  until_true "the title to say the disc is out" title_is "D: No disc — CD/DVD drives browser"
  xdotool windowfocus --sync "$question"
}

save_as_until_the_question "$scratch/out/big.bin"
# From the question's box: Ctrl+I puts the disc back, Return answers OK.
keys ctrl+i
until_true "the disc to be back" title_is "D: TESTDISC — CD/DVD drives browser"
keys Return
until_true "the copy to be whole" cmp -s "$scratch/disc/data/big.bin" "$scratch/out/big.bin"
echo "desktop_x: Ctrl+I at the question put the disc back; Return answered OK; the copy is whole"

# Again, and Cancel: the branch follows the disc, which is out.
until_true "the window to be back" window_named 'CD/DVD drives browser'
xdotool windowfocus --sync "$window"
save_as_until_the_question "$scratch/out/again.bin"  # big.bin is still the selected row
keys Escape
until_true "the drive to show no disc" title_is "D: No disc — CD/DVD drives browser"
[ ! -e "$scratch/out/again.bin" ] || fail "a cancelled copy left again.bin"
if grep -q "Exception" "$scratch/log.txt"; then fail "the log holds the module's raw report: $(cat "$scratch/log.txt")"; fi
echo "desktop_x: after an eject and Cancel the drive shows no disc"

# Insert from the menus by the keyboard, then open docs/a.txt from the context menu.
xdotool windowfocus --sync "$window"
keys alt+d i
until_true "the disc to be back" title_is "D: TESTDISC — CD/DVD drives browser"

# The Drive menu from the question's box: Alt+D, then I for Insert; Return answers OK.
# The window, the progress, the question and the menu.
# shellcheck disable=SC2317  # called through until_true
menu_shown() { [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 4 ]; }
into data
into big.bin
save_as_until_the_question "$scratch/out/third.bin"
keys alt+d
until_true "the Drive menu over the question" menu_shown
keys i
until_true "the disc to be back" title_is "D: TESTDISC — CD/DVD drives browser"
keys Return
until_true "the copy to be whole" cmp -s "$scratch/disc/data/big.bin" "$scratch/out/third.bin"
echo "desktop_x: Alt+D at the question opened the Drive menu, whose Insert put the disc back"

until_true "the window to be back" window_named 'CD/DVD drives browser'
xdotool windowfocus --sync "$window"
keys Up  # data
until_true "the tree on data" tree_on data
keys Return Down  # data closed, docs
until_true "the tree on docs" tree_on docs
into a.txt
keys Menu
menu_shown() { [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ]; }
until_true "the context menu" menu_shown
keys o
until_true "the stand-in to be handed a.txt" test -s "$scratch/opened.txt"
[ "$(cat "$scratch/opened.txt")" = "first line" ] || fail "the application was handed $(cat "$scratch/opened.txt")"
opened=$(cat "$scratch/opened-path")
case $opened in "$scratch/tmp/cdroms-browser-copies-"*/a.txt) ;; *) fail "opened $opened, not a private copy" ;; esac
# Its owner's alone (the sticky bit beside says that its program holds it).
[ "$(( 0$(stat -c %a "$(dirname "$(dirname "$opened")")") & 0777 ))" = $((0700)) ] || fail "the private directory is not 0700"
echo "desktop_x: Open handed the desktop's application a private copy"

# A drag of a.txt out of the tree makes its copy when it starts; Escape drops it nowhere.
xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ -z "${DESKTOP_X_PICTURE:-}" ] || import -window root "$DESKTOP_X_PICTURE"
# The private copies made so far: one folder each, in the private copies folder.
copies() { find "$scratch/tmp" -mindepth 2 -maxdepth 2 -path "$scratch/tmp/cdroms-browser-copies-*/*" -type d "$@"; }
row=$(copies | wc -l)
xdotool mousemove --window "$window" 110 100
until_true "the pointer on a.txt" test "$(xdotool getmouselocation --shell | grep -c '^X=110$\|^Y=100$')" = 2
xdotool mousedown 1
# The drag starts once the pointer has moved far enough with the button down: it is moved a
# step at a time until the copy is there.
steps=0
count_copies() {
  steps=$((steps + 1))
  xdotool mousemove_relative 3 2
  [ "$(copies | wc -l)" -gt "$row" ]
}
until_true "the drag's copy" count_copies
xdotool key Escape mouseup 1
# The drag's folder appears when its copy starts; a.txt appears in it under its own name only
# once it is whole.
dragged=$(copies -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
until_true "the drag's copy to be whole" test -e "$dragged/a.txt"
[ "$(cat "$dragged/a.txt")" = "first line" ] || fail "the drag's copy is not whole: $(ls -la "$dragged")"
echo "desktop_x: a drag made its copy when it started"

# Ctrl+Q quits. A drag that began only after Escape and the button's release were handled is
# still waiting for its drop, and takes the keys: Escape ends it, and both are pressed again,
# with the window focused, until the program has ended.
ended() { [ ! -e "/proc/$pid" ] || [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = Z ]; }
# shellcheck disable=SC2317  # called through until_true
quit_pressed() {
  ended && return 0
  xdotool windowfocus --sync "$window" 2>/dev/null
  keys Escape ctrl+q
  ended
}
until_true "the program to end at Ctrl+Q" quit_pressed
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
left=$(find "$scratch/tmp" -mindepth 1 | head -n 5)
[ -z "$left" ] || fail "left behind in TMPDIR: $left"
echo "desktop_x: passed"
