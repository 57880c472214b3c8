#!/usr/bin/env bash
# Makes the package for host authors (cpack, ZIP) from the Windows build and checks what it
# holds: the binaries, stripped and self-contained, the header, the guide and its sample, the
# host's source and the licences, and nothing else. Then, in the unpacked folder, the guide's
# MinGW-w64 commands build the sample host and cdroms-host again, as written, and what they
# build runs from there under Wine on the contract's machine.
#
# Usage: [WINEPREFIX=...] package-contents.sh BUILD OBJDUMP [WINE MINGW]
#   MINGW: the compilers' prefix of the package's processor, i686-w64-mingw32 or x86_64-w64-mingw32
set -euo pipefail
build=$1
objdump=$2
wine=${3:-}
mingw=${4:-i686-w64-mingw32}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
zip=$(ls "$scratch"/cdroms-*-win[36][24].zip)
echo "package: $(basename "$zip"), $(stat -c %s "$zip") bytes"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$scratch/out"
top=$(basename "$zip" .zip)
cd "$scratch/out/$top"

status=0
fail() { echo "FAILED: $*"; status=1; }
expected="LICENSE.txt
cdroms-host.exe
cdroms.dll
host-guide.md
include/cdroms/interfaces.h
sample_host.cpp
source/host/loader/module.cpp
source/host/loader/module.h
source/host/loader/module_windows.cpp
source/host/windows/console_host.cpp
source/host/windows/console_host.h
source/host/windows/console_text.cpp
source/host/windows/console_text.h
source/host/windows/main.cpp
source/host/windows/used_up_memory.cpp
source/host/windows/used_up_memory.h
source/plugins/cdroms/interfaces.h"
held=$(find . -type f ! -path './licences/*' | sed 's|^\./||' | LC_ALL=C sort)
[ "$held" = "$expected" ] || fail "the package holds$(diff <(echo "$expected") <(echo "$held") | sed -n 's/^[<>]/ &/p' | tr '\n' ' ')"
for licence in toolkit/LICENSE.LGPL3 toolkit/LICENSE.GPL3 toolkit/pcre2/LICENCE toolkit/zlib/LICENSE \
               "runtime/gcc-mingw-w64-$(cut -d- -f1 <<<"$mingw" | tr _ -)-posix-runtime.txt" runtime/mingw-w64-common.txt; do
    [ -s "licences/$licence" ] || fail "no licences/$licence"
done
grep -q '^MIT License' LICENSE.txt || fail "LICENSE.txt does not give the project's terms"
for binary in cdroms.dll cdroms-host.exe; do
    ! "$objdump" -h "$binary" | grep -q '\.debug' || fail "$binary is not stripped"
done
sh "$here/../module_contract/pe-tables.sh" "$objdump" cdroms.dll || fail "cdroms.dll's tables"
"$objdump" -p cdroms-host.exe | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -qix 'cdroms.dll\|qt5core.dll\|libstdc++-6.dll' &&
    fail "cdroms-host.exe imports a DLL that is not the system's"
[ "$status" = 0 ] && echo "ok     the package holds what host authors need, and nothing else"

[ -n "$wine" ] || exit $status
# The guide's shell commands that call MinGW-w64's compiler, their continued lines joined, with
# the package's processor's compiler (the guide writes the 32-bit one, and says so).
awk '/^```sh$/ { inside = 1; next } /^```$/ { inside = 0 }
     inside { line = line $0; if (sub(/\\$/, "", line)) next; if (line ~ /^i686-w64-mingw32-g\+\+ /) print line; line = "" }' \
    host-guide.md | sed "s/^i686-w64-mingw32-/$mingw-/" >"$scratch/commands"
[ "$(wc -l <"$scratch/commands")" = 2 ] || fail "the guide does not give both MinGW-w64 commands: $(cat "$scratch/commands")"
rm -f cdroms-host.exe
while read -r command; do
    echo "\$ $command"
    bash -c "$command" >"$scratch/compile.log" 2>&1 || { cat "$scratch/compile.log"; fail "the guide's command failed"; }
done <"$scratch/commands"
out=$("$wine" sample_host.exe </dev/null 2>/dev/null | tr -d '\r')
if [ "$(sed -n 2p <<<"$out")" = "CD/DVD Drives" ] && grep -q '^cdroms.dll ' <<<"$out"; then
    echo "ok     the guide's sample host, built in the package folder, runs from there"
else
    fail "the guide's sample host, run from the package folder: $out"
fi
out=$("$wine" cdroms-host.exe drives </dev/null 2>/dev/null | tr -d '\r')
if [ "$(head -n 1 <<<"$out")" = "CD/DVD Drives" ]; then
    echo "ok     cdroms-host, built again from its source in the package folder, runs from there"
else
    fail "cdroms-host built from the package's source, run from the package folder: $out"
fi
exit $status
