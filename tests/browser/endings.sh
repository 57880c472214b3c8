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

status=0
for sig in TERM HUP INT QUIT USR1 ALRM PIPE XFSZ; do
  start
  if [ -z "$(find "$scratch/tmp" -maxdepth 1 -name 'cdroms-browser-*' -print -quit)" ]; then
    echo "SIG$sig: the program made no drive namespace named for it:"; cat "$scratch/out"
    kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    status=1
    continue
  fi
  sleep 0.3  # past the window's first paint
  kill -s "$sig" "$pid"
  if [ "$sig" = PIPE ] || [ "$sig" = XFSZ ]; then
    sleep 0.3
    if ! kill -0 "$pid" 2>/dev/null; then echo "SIG$sig ended the program; it is ignored"; status=1; fi
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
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
