#!/usr/bin/env bash
# Builds the module for 32-bit Windows (cdroms.dll, with the toolkit's Core DLL), the Windows host
# and their tests, and runs the tests under Wine, against the system's own calls.
#
# Installs what it needs when missing, takes the toolkit from its cache or builds it there
# (scripts/windows-toolkit.sh), makes a Wine prefix in a temporary directory with the contract's
# machine in it (tests/platform_contract/wine-machine.sh), keeps one Wine server running for the
# whole run, and stops it at the end. Exits non-zero when anything fails.
#
# Environment: CDROMS_WINE_BUILD, the build directory (default build-win); CDROMS_TOOLKIT_CACHE
# (see windows-toolkit.sh); JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${CDROMS_WINE_BUILD:-$root/build-win}
jobs=${JOBS:-$(nproc)}

packages=(wine wine32:i386 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest libboost-dev cmake
          ninja-build clang lld llvm python3)
source scripts/packages.sh
install_missing "${packages[@]}"
toolkit=$(bash scripts/windows-toolkit.sh)

scratch=$(mktemp -d /tmp/cdroms-wine-XXXXXX)
export WINEPREFIX=$scratch/prefix
export WINEARCH=win32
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

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCDROMS_WINDOWS_TOOLKIT="$toolkit"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" </dev/null
