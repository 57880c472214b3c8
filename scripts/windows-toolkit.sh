#!/usr/bin/env bash
# Builds the toolkit's Core library (Qt 5.15, the last series for 32-bit Windows) for
# i686-w64-mingw32, or x86_64-w64-mingw32 for the 64-bit module, from Debian's source package, as
# a static library, and installs it into a cache outside the checkout. The module links it in: a host that loads another Qt5Core.dll of
# its own, or none, is then no concern of the module's. Prints the installed prefix on standard output, and nothing else there: what it does
# is told on standard error.
#
# The prefix is named for what decides its content: the source version, the cross compiler's
# version and the configure flags. A prefix that is already there is used as it is; a missing
# one is built (several minutes on 2 cores) and moved into place only once whole.
#
#   windows-toolkit.sh [i686|x86_64]     the target's processor (default i686)
#
# Environment: CDROMS_TOOLKIT_CACHE, the cache directory (default ~/.cache/cdroms-toolkit); JOBS.
set -euo pipefail
arch=${1:-i686}
case "$arch" in
  i686) bits=32 compiler_package=g++-mingw-w64-i686-posix ;;
  x86_64) bits=64 compiler_package=g++-mingw-w64-x86-64-posix ;;
  *) echo "windows-toolkit.sh: no such target processor: $arch (i686 or x86_64)" >&2; exit 2 ;;
esac
target=$arch-w64-mingw32
cd "$(dirname "$0")/.."
cache=${CDROMS_TOOLKIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cdroms-toolkit}
jobs=${JOBS:-$(nproc)}
source_package=qtbase-opensource-src

source scripts/packages.sh
install_missing g++ "$compiler_package" dpkg-dev xz-utils perl python3 make >&2

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The machine's apt sources hold binary entries only. The source entries are the same entries
# with their type changed, so they lead to the same archive as the machine's own.
source_known() { apt-cache showsrc "$source_package" 2>/dev/null | grep -q '^Version:'; }
ensure_source_entries() {
  source_known && return 0
  local list=/etc/apt/sources.list.d/cdroms-sources.sources made=0 file
  for file in /etc/apt/sources.list.d/*.sources; do
    if [ ! -e "$file" ] || [ "$file" = "$list" ]; then continue; fi
    grep -Eq '^URIs[[:space:]]*[:].*debian' "$file" || continue  # a Debian entry, whatever its mirror
    sed -e 's/^Types:.*/Types: deb-src/' "$file" | $sudo tee "$list" >/dev/null
    made=1
    break
  done
  if [ "$made" = 0 ] && [ -e /etc/apt/sources.list ]; then
    sed -n -e 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/cdroms-sources.list >/dev/null
  fi
  apt_get update -q >/dev/null
  # Another update may be replacing the lists just now: they are read again until they are
  # whole, for a bounded time.
  local tries=0
  until source_known; do
    tries=$((tries + 1))
    ((tries <= 60)) || { echo "no source entry for $source_package" >&2; exit 1; }
    sleep 2
  done
}

ensure_source_entries
version=$(apt-cache showsrc "$source_package" | sed -n 's/^Version: //p' | sort -V | tail -1)
compiler_version=$("$target-g++-posix" -dumpfullversion)$("$target-g++-posix" --version | head -1 | md5sum | cut -c1-8)

# Only the Core library is built, so the configure step knows only its part of the source (and
# the toolkit's top): the checks of the other libraries' parts, a good part of its time, are not
# made, and those libraries are off. So are the Core library's own parts that the module and its
# tests do not use (MIME types, state machines, animations, processes, shared memory, item
# models, XML streams): code that comes to use one turns it on here.
configured_parts='["src/corelib"]'
configure_flags=(
  -platform linux-g++ -xplatform win32-g++ -device-option "CROSS_COMPILE=$target-"
  -release -static -static-runtime -opensource -confirm-license
  -nomake examples -nomake tests
  -no-gui -no-widgets -no-dbus -no-icu -qt-pcre -qt-zlib
  -no-feature-network -no-feature-sql -no-feature-xml -no-feature-testlib
  -no-feature-mimetype -no-feature-statemachine -no-feature-animation -no-feature-process
  -no-feature-sharedmemory -no-feature-systemsemaphore -no-feature-itemmodel -no-feature-xmlstream
)
key=$(printf '%s\n' "$version" "$compiler_version" "$configured_parts" "${configure_flags[@]}" | sha256sum | cut -c1-16)
prefix=$cache/qt-$version-mingw$bits-$key
if [ -x "$prefix/bin/qmake" ] && [ -e "$prefix/lib/cmake/Qt5Core/Qt5CoreConfig.cmake" ] && [ -d "$prefix/licences" ]; then
  echo "toolkit: taken from the cache" >&2
  echo "$prefix"
  exit 0
fi

echo "toolkit: building $source_package $version for $target into $prefix" >&2
started=$(date +%s)
# phase NAME: how long the build has taken so far, told on standard error.
phase() { echo "toolkit: $1 after $(($(date +%s) - started)) s" >&2; }
mkdir -p "$cache"
work=$(mktemp -d "$cache/build-XXXXXX")
[ -n "${CDROMS_TOOLKIT_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# The configure script prefixes the cross tools with CROSS_COMPILE; these links make that
# prefix reach the -posix compilers, which have std::thread.
mkdir -p "$work/tools"
for tool in gcc g++; do ln -s "$(command -v "$target-$tool-posix")" "$work/tools/$target-$tool"; done
for tool in ar ranlib strip windres objcopy nm ld; do ln -s "$(command -v "$target-$tool")" "$work/tools/$target-$tool"; done
export PATH=$work/tools:$PATH

(cd "$work" && apt-get source --download-only "$source_package=$version" >"$work/source.log" 2>&1) \
  || { cat "$work/source.log" >&2; exit 1; }
dpkg-source -x "$work"/"$source_package"_*.dsc "$work/src" >>"$work/source.log" 2>&1 \
  || { cat "$work/source.log" >&2; exit 1; }
python3 - "$work/src/configure.json" "$configured_parts" <<'PY'
import json, re, sys
path, parts = sys.argv[1:]
text = open(path, encoding="utf-8").read()
# The file holds tabs inside its strings: its list of parts is replaced as text, the rest kept.
subconfigs = re.compile(r'"subconfigs"\s*:\s*\[[^\]]*\]')
if len(subconfigs.findall(text)) != 1:
    sys.exit("configure.json: no single list of parts")
text = subconfigs.sub(lambda m: '"subconfigs": ' + parts, text)
json.loads(text, strict=False)
open(path, "w", encoding="utf-8").write(text)
PY
phase "source unpacked"

mkdir -p "$work/build"
staging=$work/prefix
# The configure step builds qmake with make, on one core unless told.
(cd "$work/build" && MAKEFLAGS=-j$jobs "$work/src/configure" -prefix "$staging" "${configure_flags[@]}" >"$work/configure.log" 2>&1) \
  || { tail -50 "$work/configure.log" >&2; exit 1; }
phase "configured"
# Only what the Core library needs: the bootstrap library, moc, pcre2, QtCore and rcc.
# Only the source's own Makefile is made first; each part's is made when it is built.
(cd "$work/build" && mkdir -p src && cd src && ../bin/qmake -o Makefile "$work/src/src/src.pro" >"$work/make.log" 2>&1 &&
   make -j"$jobs" sub-corelib sub-rcc >>"$work/make.log" 2>&1) \
  || { tail -50 "$work/make.log" >&2; exit 1; }
phase "built"
(cd "$work/build/src" && make sub-corelib-install_subtargets sub-rcc-install_subtargets sub-moc-install_subtargets >"$work/install.log" 2>&1) \
  || { tail -50 "$work/install.log" >&2; exit 1; }
# The mkspecs and qmake go with them: the toolkit's CMake files refuse a prefix without them.
(cd "$work/build" && make -f Makefile install_mkspecs sub-qmake-qmake-aux-pro-install_subtargets >>"$work/install.log" 2>&1) \
  || { tail -50 "$work/install.log" >&2; exit 1; }

# The licences of what the module links in go with the toolkit: the package ships them
# (cmake/windows-package.cmake). The toolkit's own, and those of the parts of its source that the
# Core library is built from, each with the notice its authors ask to be passed on.
mkdir -p "$staging/licences"
cp "$work/src"/LICENSE.LGPL3 "$work/src"/LICENSE.GPL2 "$work/src"/LICENSE.GPL3 "$work/src"/LICENSE.GPL3-EXCEPT "$staging/licences/"
python3 - "$work/src/src/3rdparty" "$staging/licences" <<'PY'
import json, os, shutil, sys
source, licences = sys.argv[1:]
for part in ["double-conversion", "easing", "freebsd", "md4", "md5", "pcre2", "rfc6234", "sha3", "tinycbor", "zlib"]:
    folder = os.path.join(source, part)
    attribution = os.path.join(folder, "qt_attribution.json")
    if not os.path.exists(attribution):
        continue
    # The attribution files hold tabs inside their strings.
    entries = json.loads(open(attribution, encoding="utf-8").read(), strict=False)
    os.makedirs(os.path.join(licences, part), exist_ok=True)
    shutil.copy(attribution, os.path.join(licences, part))
    for entry in entries if isinstance(entries, list) else [entries]:
        named = entry.get("LicenseFile")
        if named and os.path.exists(os.path.join(folder, named)):
            shutil.copy(os.path.join(folder, named), os.path.join(licences, part))
PY

mv "$staging" "$prefix.tmp"
rm -rf "$prefix"
mv "$prefix.tmp" "$prefix"
echo "toolkit: built in $(($(date +%s) - started)) s, $(du -sh "$prefix" | cut -f1) installed" >&2
echo "$prefix"
