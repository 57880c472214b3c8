# shellcheck shell=bash
# Sourced by the scripts that run the Windows build under Wine: makes a Wine prefix in a
# temporary directory ($scratch) with the contract's machine in it
# (tests/platform_contract/wine-machine.sh), keeps one Wine server running, and at exit stops it
# and removes everything it made.
scratch=$(mktemp -d /tmp/cdroms-wine-XXXXXX)
export WINEPREFIX=$scratch/prefix
# A 32-bit prefix unless told (CDROMS_WINE_ARCH=win64 for the 64-bit build).
export WINEARCH=${CDROMS_WINE_ARCH:-win32}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"   # no installers, no desktop entries
unset DISPLAY

stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # The server keeps its socket under /tmp, in a directory named for the prefix's device and inode.
  if [ -d "$WINEPREFIX" ]; then
    local socket
    socket=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
    for dir in /tmp/wine-*/"$socket"; do
      [ -d "$dir" ] && rm -rf "$dir" && rmdir "$(dirname "$dir")" 2>/dev/null
    done
  fi
  rm -rf "$scratch"
}
trap stop EXIT

echo "wine: making the prefix in $WINEPREFIX"
wineboot -i </dev/null >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }
wineserver -w
bash tests/platform_contract/wine-machine.sh "$scratch/machine"
wineserver -p
# The first program starts the emulator's services, which live as long as the server and keep
# the output they inherited open: started here, they hold nothing that a test run reading a
# program's output through a pipe waits on.
wine cmd /c exit </dev/null >/dev/null 2>&1
