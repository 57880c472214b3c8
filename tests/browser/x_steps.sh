# What the browser's tests under X share: a scratch folder, and the browser the caller starts
# (its process in `pid`), both gone when the script ends; waiting for a condition (never for a
# time alone), windows found by name, the window's title, key presses. Sourced; the caller's
# program writes its output to $scratch/out.txt, and the caller sets `window` once it has one.
# shellcheck shell=bash disable=SC2154

scratch=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "$(basename "$0" .sh): $*" >&2
  [ -f "$scratch/out.txt" ] && cat "$scratch/out.txt" >&2
  exit 1
}
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
  LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export LSAN_OPTIONS
fi

# Waits up to 60 s for a command to succeed.
until_true() {
  local what=$1 tries=0
  shift
  until "$@" >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -ge 600 ]; then
      [ -z "${window:-}" ] || what="$what (the title is: $(xdotool getwindowname "$window" 2>&1))"
      fail "gave up waiting for $what"
    fi
    sleep 0.1
  done
}
window_named() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)" ]; }
# The first visible window whose name matches, once there is one (a window going away while
# xdotool looks is passed over).
find_window() {
  until_true "a window named '$1'" window_named "$1"
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1
}
# The window's title is, or ends with, TEXT: below a drive, the title begins with the name of
# the entry the tree is on.
title_is() {
  local title
  title=$(xdotool getwindowname "$window") || return 1
  [ "$title" = "$1" ] || [[ $title == *" — $1" ]]
}
keys() { xdotool key --clearmodifiers "$@"; }
