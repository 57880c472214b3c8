#!/usr/bin/env bash
# Builds the module for 32-bit Windows (cdroms.dll, the toolkit linked in), the Windows host, the
# hosts built for Microsoft's C++ ABI and their tests, and runs the tests under Wine, against the
# system's own calls.
#
# Installs what it needs when missing, takes the toolkit from its cache or builds it there
# (scripts/windows-toolkit.sh), makes a Wine prefix in a temporary directory with the contract's
# machine in it (scripts/wine-prefix.sh), keeps one Wine server running for the whole run, and
# stops it at the end. Exits non-zero when anything fails.
#
# Environment: CDROMS_WINE_BUILD, the build directory (default build-win); CDROMS_TOOLKIT_CACHE
# (see windows-toolkit.sh); JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${CDROMS_WINE_BUILD:-$root/build-win}
jobs=${JOBS:-$(nproc)}

packages=(wine wine32:i386 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest libboost-dev cmake
          ninja-build clang lld llvm python3 fuse3 libfuse3-dev pkg-config g++)
source scripts/packages.sh
install_missing "${packages[@]}"
toolkit=$(bash scripts/windows-toolkit.sh)

source scripts/wine-prefix.sh

# A build directory from before the DLL was self-contained holds the compiler's runtime DLLs
# beside the programs, newer than the stand-ins of the same names the loading cases make there:
# the stand-ins would never be made again. Such a directory's DLLs all go, to be made anew.
if [ -e "$build/bin/libwinpthread-1.dll" ] || [ -e "$build/bin/libgcc_s_dw2-1.dll" ]; then
  rm -f "$build"/bin/*.dll
fi
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCDROMS_WINDOWS_TOOLKIT="$toolkit"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" </dev/null
