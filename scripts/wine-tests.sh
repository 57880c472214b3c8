#!/usr/bin/env bash
# Builds the module for Windows (cdroms.dll, the toolkit linked in), the Windows host, the hosts
# built for Microsoft's C++ ABI and their tests, and runs the tests under Wine, against the
# system's own calls: for 32-bit Windows, then for 64-bit Windows under Wine's 64-bit loader.
#
# Installs what it needs when missing, takes each toolkit from its cache or builds it there
# (scripts/windows-toolkit.sh), makes a Wine prefix of the build's kind in a temporary directory
# with the contract's machine in it (scripts/wine-prefix.sh), keeps one Wine server running for
# each build's run, and stops it at the end. Exits non-zero when anything fails.
#
# Environment: CDROMS_WINE_BUILD, the 32-bit build directory (default build-win), and
# CDROMS_WINE_BUILD64, the 64-bit one (default build-win64); CDROMS_WINDOWS_TARGETS, the builds
# to make (default "i686 x86_64"); CDROMS_TOOLKIT_CACHE (see windows-toolkit.sh); JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
read -r -a targets <<<"${CDROMS_WINDOWS_TARGETS:-i686 x86_64}"

packages=(wine wine32:i386 googletest libboost-dev cmake ninja-build clang lld llvm python3 fuse3 libfuse3-dev
          pkg-config g++)
for target in "${targets[@]}"; do
  case "$target" in
    i686) packages+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686) ;;
    x86_64) packages+=(wine64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64) ;;
    *) echo "wine-tests.sh: no such target: $target (i686 or x86_64)" >&2; exit 2 ;;
  esac
done
source scripts/packages.sh
install_missing "${packages[@]}"

# build_and_test TARGET BUILD: in a subshell of its own, whose Wine prefix ends with it.
build_and_test() (
  local target=$1 build=$2 toolkit
  toolkit=$(bash scripts/windows-toolkit.sh "$target")
  if [ "$target" = x86_64 ]; then export CDROMS_WINE_ARCH=win64; fi
  source scripts/wine-prefix.sh

  # A build directory from before the DLL was self-contained holds the compiler's runtime DLLs
  # beside the programs, newer than the stand-ins of the same names the loading cases make
  # there: the stand-ins would never be made again. Such a directory's DLLs all go, to be made
  # anew.
  if [ -e "$build/bin/libwinpthread-1.dll" ] || [ -e "$build/bin/libgcc_s_dw2-1.dll" ]; then
    rm -f "$build"/bin/*.dll
  fi
  echo "== Windows, $target, in ${build#"$root"/}"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$target.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCDROMS_WINDOWS_TOOLKIT="$toolkit"
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" </dev/null
)

for target in "${targets[@]}"; do
  if [ "$target" = i686 ]; then
    build_and_test i686 "${CDROMS_WINE_BUILD:-$root/build-win}"
  else
    build_and_test x86_64 "${CDROMS_WINE_BUILD64:-$root/build-win64}"
  fi
done
