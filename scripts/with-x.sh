#!/usr/bin/env bash
# Runs a command under a virtual X server of its own (Xvfb, 1280x800), with DISPLAY set to it.
# The server picks a display no other server holds (-displayfd) and says which once it takes
# connections, so runs side by side never share or race for one; it ends with the command.
#
#   with-x.sh COMMAND [ARG...]      exits with the command's status
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: with-x.sh COMMAND [ARG...]" >&2; exit 2; }
scratch=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
  rm -rf "$scratch"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >"$scratch/log" 2>&1 &
server=$!
# The display's number and a newline are written once the server is ready.
for ((tries = 0; tries < 600; tries++)); do
  if grep -q '^[0-9]*$' "$scratch/display" 2>/dev/null && [ "$(wc -l <"$scratch/display")" -ge 1 ]; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-x.sh: the X server did not start:" >&2
    cat "$scratch/log" >&2
    exit 1
  fi
  sleep 0.1
done
[ "$(wc -l <"$scratch/display")" -ge 1 ] || { echo "with-x.sh: the X server never said its display" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$scratch/display")
export DISPLAY
"$@"
