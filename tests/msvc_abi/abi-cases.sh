#!/usr/bin/env bash
# Runs the host built for Microsoft's C++ ABI (abi_host.cpp) under Wine on the contract's
# machine (tests/platform_contract/wine-machine.sh), once as the NT family and once as the older
# family, over a directory it lays out on drive K:.
#
# Usage: WINEPREFIX=... abi-cases.sh WINE BIN      BIN: the folder of abi_host.exe and cdroms.dll
set -uo pipefail
wine=$1
bin=$2
disc=$WINEPREFIX/dosdevices/k:
[ -d "$disc" ] || { echo "K: is not the contract's drive; run through scripts/wine-tests.sh"; exit 1; }

# The emulator spells the Linux names it shows in this locale's encoding.
export LC_ALL=C.UTF-8
dir=abi-$$
trap 'rm -rf "$disc/$dir" "$bin/abi_host_older_family.exe"' EXIT
mkdir -p "$disc/$dir/sub"
# The pattern abi_host.cpp checks the bytes against.
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 131 + (i >> 11)) & 255 for i in range(3 * 65536 + 77)))' \
    >"$disc/$dir/data.bin"
printf 'zh' >"$disc/$dir/sub/$(printf '\344\270\255').txt"   # "中.txt"
python3 - "$disc/$dir/sub/huge.bin" <<'PY'
import sys
pattern = lambda n: bytes((i * 131 + (i >> 11)) & 255 for i in range(n))
with open(sys.argv[1], "wb") as f:  # sparse: the holes take no room
    f.seek((4 << 30) - 8)
    f.write(pattern(16))
    f.seek(5 << 30)
    f.write(pattern(123))
PY
# The emulator runs a program of this name as the older family (wine-machine.sh).
cp "$bin/abi_host.exe" "$bin/abi_host_older_family.exe"

status=0
for run in "abi_host NT" "abi_host_older_family older"; do
    read -r -a words <<<"$run"
    set -- "${words[@]}"
    echo "== $1"
    out=$("$wine" "$bin/$1.exe" "$dir" </dev/null | tr -d '\r') || status=1
    printf '%s\n' "$out"
    grep -qx "the system reports the $2 family" <<<"$out" || { echo "FAILED: not run as the $2 family"; status=1; }
done
exit $status
