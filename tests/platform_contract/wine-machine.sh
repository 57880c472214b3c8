#!/bin/sh
# Prepares the contract's machine (world.h) in a Wine prefix: each drive is a link in
# dosdevices to a directory under ROOT, typed in the registry, its label in a .windows-label
# file at its root; the share is a link under dosdevices/unc. The emulator reads drive types
# and labels only when it starts, so its server is stopped at the end: the next program starts
# it again with the machine in place. One program name is set to run as the older system
# family (module_contract_tests_older_family.exe, abi_host_older_family.exe).
#
# Usage: WINEPREFIX=... wine-machine.sh ROOT
set -eu

root=$1
devices=$WINEPREFIX/dosdevices

mkdir -p "$root/k" "$root/m" "$root/n" "$root/share" "$devices/unc/server"
printf 'DATA_01\n' >"$root/k/.windows-label"
printf 'caf\303\251 \344\270\255\n' >"$root/n/.windows-label"   # "café 中" in UTF-8
# Entries that fail as a disc going wrong does: reading a process's memory at address 0 fails
# with EIO; a write-only attribute of the kernel's is a file that nobody opens for reading.
ln -sfn /proc/self/mem "$root/k/unreadable.bin"
ln -sfn /proc/self/mem "$root/n/.unreadable"
ln -sfn /sys/bus/platform/uevent "$root/k/unopenable"
for drive in k m n; do
    ln -sfn "$root/$drive" "$devices/$drive:"
done
ln -sfn "$root/share" "$devices/unc/server/share"
rm -f "$devices/q:"

cat >"$root/drives.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Wine\Drives]
"k:"="cdrom"
"m:"="cdrom"
"n:"="cdrom"

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\module_contract_tests_older_family.exe]
"Version"="win98"

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\abi_host_older_family.exe]
"Version"="win98"
REG
# A 64-bit prefix keeps a 32-bit view of HKLM\Software apart, where a 32-bit reg.exe would
# write: the drives go to the view the prefix's own programs read.
if [ "${WINEARCH:-win32}" = win64 ]; then
    wine reg import "$root/drives.reg" /reg:64 >/dev/null 2>&1
else
    wine reg import "$root/drives.reg" >/dev/null 2>&1
fi
wineserver -k || true
wineserver -w
