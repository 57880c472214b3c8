#!/usr/bin/env bash
# However a signal ends the browser, it leaves nothing behind, as the shell does: each signal
# that ends a program ends it at once (a signal waits for no answer) with the drive namespace,
# named for the program, removed. SIGPIPE and SIGXFSZ are ignored.
#   endings.sh BROWSER
set -uo pipefail
browser=${1:?usage: endings.sh BROWSER}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/disc/docs" "$scratch/tmp" "$scratch/runtime"
chmod 700 "$scratch/runtime"
printf 'first line\n' >"$scratch/disc/docs/a.txt"
ulimit -c 0

# Starts the program (its process id in pid) and waits until its drive namespace is there.
start() {
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/runtime TMPDIR=$scratch/tmp "$browser" \
    --no-machine-drives --disc "D:=$scratch/disc,label=TESTDISC" >"$scratch/out" 2>&1 &
  pid=$!
  local tries=0
  until [ -n "$(find "$scratch/tmp" -maxdepth 1 -name 'cdroms-browser-*' -print -quit)" ] ||
        [ $tries -ge 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

# Waits until the program's main thread waits in its event loop (past the window's first paint).
until_idle() {
  local tries=0
  until grep -q poll "/proc/$pid/wchan" 2>/dev/null || [ $tries -ge 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}
# Waits until signal NUMBER is pending neither for the program's thread nor for the process.
until_not_pending() {
  local bit=$((1 << ($1 - 1))) tries=0 pending
  while [ $tries -lt 300 ]; do
    read -r -a pending < <(awk '/^(SigPnd|ShdPnd):/ { printf "%s ", $2 }' "/proc/$pid/status" 2>/dev/null)
    [ ${#pending[@]} -eq 2 ] || return 0  # the program is gone
    (((0x${pending[0]} | 0x${pending[1]}) & bit)) || return 0
    sleep 0.1
    tries=$((tries + 1))
  done
}

status=0
for sig in TERM HUP INT QUIT USR1 ALRM PIPE XFSZ; do
  start
  if [ -z "$(find "$scratch/tmp" -maxdepth 1 -name 'cdroms-browser-*' -print -quit)" ]; then
    echo "SIG$sig: the program made no drive namespace named for it:"; cat "$scratch/out"
    kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    status=1
    continue
  fi
  until_idle
  kill -s "$sig" "$pid"
  if [ "$sig" = PIPE ] || [ "$sig" = XFSZ ]; then
    # Once the signal is no longer pending it was ignored, handled or has ended the program; a
    # SIGTERM after it then tells which, by the status.
    until_not_pending "$(kill -l "$sig")"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    result=$?
    if [ $result -ne 143 ]; then echo "SIG$sig ended the program (status $result); it is ignored"; status=1; fi
  else
    wait "$pid"
    result=$?
    number=$(kill -l "$sig")
    if [ $result -ne $((128 + number)) ]; then
      echo "SIG$sig: status $result, expected $((128 + number)), as for a program the signal ended:"
      cat "$scratch/out"
      status=1
    fi
  fi
  left=$(find "$scratch/tmp" -mindepth 1 | head -n 5)
  if [ -n "$left" ]; then
    echo "SIG$sig: left behind in TMPDIR: $left"
    rm -rf "${scratch:?}/tmp/"*
    status=1
  else
    echo "SIG$sig: nothing left behind"
  fi
done
exit $status
