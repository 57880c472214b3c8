#!/usr/bin/env bash
# The guide's sample host, both builds of it (MinGW-w64 and Microsoft's ABI), run under Wine on
# the contract's machine: the DLL's version and that of its interfaces, read from its version
# resource before it is loaded, the branch and its three drives, each disc's entries below its
# drive, and nothing in the log.
#
# Usage: WINEPREFIX=... sample-cases.sh WINE BIN VERSION INTERFACES
set -uo pipefail
wine=$1
bin=$2
version=$3
interfaces=$4
expected=$(printf 'cdroms.dll %s, interfaces %s\nCD/DVD Drives\n  CD/DVD Drive K:\n  CD/DVD Drive M:\n  CD/DVD Drive N:' \
    "$version" "$interfaces")
status=0
for program in sample_host sample_host_msvc; do
    out=$("$wine" "$bin/$program.exe" </dev/null | tr -d '\r')
    code=$?
    # The entries of K: are those of whatever cases run beside this one; the drives are fixed.
    drives=$(grep -v '^    ' <<<"$out")
    if [ "$code" = 0 ] && [ "$drives" = "$expected" ] && grep -qx '    unopenable' <<<"$out" && ! grep -q '^log:' <<<"$out"; then
        echo "ok     $program lists the drives and their discs"
    else
        echo "FAILED $program (status $code):"
        printf '%s\n' "$out" | head -20
        status=1
    fi
done
exit $status
