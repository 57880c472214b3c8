#!/usr/bin/env bash
# Builds the README's sample host against an installed module, as its author would, with the
# flags of the installed pkg-config file, and runs it: it must name the branch and end well.
#
#   sample-host.sh [PREFIX]     the installation's prefix (default: where pkg-config looks)
#
# CXXFLAGS are added to the compiler's flags (a sanitizer's, for a module built with it).
set -euo pipefail
readme=$(cd "$(dirname "$0")/.." && pwd)/README.md
if [ $# -gt 0 ]; then
  # LIBDIR/pkgconfig: lib/ or, as Debian lays a prefix out, lib/TRIPLET/.
  pc=$(find "$1/lib" -path '*/pkgconfig/cdroms.pc' -print -quit 2>/dev/null)
  [ -n "$pc" ] || { echo "sample-host.sh: no pkgconfig/cdroms.pc under $1/lib" >&2; exit 1; }
  export PKG_CONFIG_PATH=${pc%/cdroms.pc}${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The first C++ block after the marker.
awk '/<!-- sample-host.cpp -->/ { marked = 1; next }
     marked && /^```cpp$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$readme" >"$work/sample-host.cpp"
[ -s "$work/sample-host.cpp" ] || { echo "sample-host.sh: no sample host in $readme" >&2; exit 1; }
module=$(pkg-config --variable=module cdroms)
# The flags are words, as make would pass them.
read -r -a extra <<<"${CXXFLAGS:-}"
read -r -a flags <<<"$(pkg-config --cflags --libs cdroms)"
c++ -std=c++17 -Wall -Wextra -Werror ${extra[@]+"${extra[@]}"} "$work/sample-host.cpp" -o "$work/sample-host" \
  "${flags[@]}" -DCDROMS_MODULE="\"$module\""
(cd "$work" && ./sample-host) >"$work/out.txt"
cat "$work/out.txt"
[ "$(head -n 1 "$work/out.txt")" = "CD/DVD Drives" ] || { echo "sample-host.sh: the branch was not named" >&2; exit 1; }
echo "sample-host.sh: built against $module and ran"
