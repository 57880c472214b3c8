#!/usr/bin/env bash
# Measures FUSE drivers for ISO 9660 images on what the shell needs of them: Rock Ridge names and
# links, Joliet names on an image without Rock Ridge, a name longer than Joliet allows, a 30-level
# tree, a large file's bytes, and how fast that file is read through the mount: the project's own
# cdroms-imagefs (built in build/, or $BUILD) beside the packaged fuseiso9660 and archivemount.
# Not run by CI: it is how the shell's driver is weighed against the others.
#
#   bash scripts/measure-image-drivers.sh [SIZE-MIB]     (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing fuse3 fuseiso9660 archivemount xorriso
imagefs=$(realpath "${BUILD:-build}/platform/cdroms-imagefs")
[ -x "$imagefs" ] || { echo "build the project first: $imagefs is missing" >&2; exit 1; }
size_mib=${1:-120}
work=$(mktemp -d "${TMPDIR:-/tmp}/image-drivers-XXXXXX")
mounted=""
cleanup() {
  [ -z "$mounted" ] || fusermount -u "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

tree="$work/tree"
mkdir -p "$tree/Été 2026" "$tree/data"
echo "la chanson" >"$tree/Été 2026/chanson ☃.txt"
echo long >"$tree/$(printf 'ü%.0s' $(seq 1 100)).txt"
echo semi >"$tree/MiXeD;1 name"
ln -s "Été 2026/chanson ☃.txt" "$tree/link"
deep="$tree"; for i in $(seq 1 30); do deep="$deep/niveau é$i"; done
mkdir -p "$deep" && echo deep >"$deep/fond.txt"
head -c "$((size_mib << 20))" /dev/urandom >"$tree/data/big.bin"
want_sum=$(sha256sum <"$tree/data/big.bin" | cut -c1-64)
(cd "$tree" && find . | sort) >"$work/names"
(cd "$tree" && find . -type l -printf '%p -> %l\n' | sort) >"$work/links"
xorriso -as mkisofs -quiet -R -J -joliet-long -V DRIVERS -o "$work/rr+joliet.iso" "$tree" 2>/dev/null
xorriso -report_about SORRY -outdev "$work/joliet.iso" -rockridge off -joliet on -map "$tree" / -commit >/dev/null 2>&1
rm -rf "$tree"

mount_with() {  # DRIVER IMAGE MOUNT-POINT
  case $1 in
    cdroms-imagefs) "$imagefs" "$2" "$3" >/dev/null 2>&1 & sleep 1 ;;
    fuseiso9660) fuseiso9660 "$2" "$3" >/dev/null 2>&1 ;;
    archivemount) archivemount -o ro,readonly "$2" "$3" >/dev/null 2>&1 ;;
  esac
}
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

printf '%-13s %-22s %-8s %-9s %-12s %s\n' driver "names (Rock Ridge)" links "Joliet" "big.bin" "read through the mount (3 runs)"
for driver in cdroms-imagefs fuseiso9660 archivemount; do
  m="$work/mnt-$driver"; mkdir -p "$m"
  mount_with "$driver" "$work/rr+joliet.iso" "$m"; mounted=$m
  names=$(cd "$m" && find . | sort | cmp -s - "$work/names" && echo identical || echo DIFFER)
  links=$(cd "$m" && find . -type l -printf '%p -> %l\n' | sort | cmp -s - "$work/links" && echo kept || echo LOST)
  sum=$( [ "$(sha256sum <"$m/data/big.bin" | cut -c1-64)" = "$want_sum" ] && echo identical || echo DIFFERS)
  times=""
  for _ in 1 2 3; do s=$(date +%s%N); cat "$m/data/big.bin" >/dev/null; times="$times $(ms_since "$s") ms"; done
  fusermount -u "$m"; mounted=""
  mount_with "$driver" "$work/joliet.iso" "$m"; mounted=$m
  joliet=$( [ -f "$m/Été 2026/chanson ☃.txt" ] && echo read || echo "NOT READ")
  fusermount -u "$m"; mounted=""
  printf '%-13s %-22s %-8s %-9s %-12s%s\n' "$driver" "$names" "$links" "$joliet" "$sum" "$times"
done
