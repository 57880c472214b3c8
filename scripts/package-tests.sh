#!/usr/bin/env bash
# Builds the Debian package and tries it as a user would: installs it with apt-get, runs the
# installed programs from PATH (the demo's commands, the browser's window), looks for the man
# pages, the completion and the desktop files where the desktop looks, builds the README's sample
# host against the installed pkg-config file, and removes the package again, however the run
# ends. Refuses to start where cdroms is installed already, which the run would remove.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if dpkg-query -W -f='${Status}' cdroms 2>/dev/null | grep -q "install ok installed"; then
  echo "package-tests.sh: the package cdroms is installed already; remove it first (apt-get remove cdroms)" >&2
  exit 1
fi

# Built for /usr, as a packager builds it: GNUInstallDirs then gives Debian's multiarch places.
bash scripts/build.sh -DCMAKE_INSTALL_PREFIX=/usr
rm -f "$build"/cdroms_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb=$(echo "$root/$build"/cdroms_*.deb)
echo "package: ${deb#"$root"/}"
dpkg-deb --field "$deb" Depends Recommends
dpkg-deb --field "$deb" Depends | grep -qw fuse3 || { echo "package-tests.sh: fuse3 is not a dependency" >&2; exit 1; }
# Judged as Debian judges packages: no error and no warning (each exception, in the package's
# lintian-overrides, says why).
if ! judged=$(lintian --fail-on error,warning "$deb" 2>&1); then
  printf '%s\n' "$judged"
  echo "package-tests.sh: lintian refuses the package" >&2
  exit 1
fi
echo "lintian: no error, no warning"

scratch=$(mktemp -d)
# apt_get: apt-get waiting its turn for the package system's locks, which another install may hold.
source scripts/packages.sh
remove() {
  apt_get remove --purge -y -q cdroms >"$scratch/remove.log" 2>&1 || cat "$scratch/remove.log"
  rm -rf "$scratch"
}
trap remove EXIT
fail() {
  echo "package-tests.sh: $*" >&2
  exit 1
}
export DEBIAN_FRONTEND=noninteractive
apt_get install -y -q "$deb" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }

[ "$(command -v cdroms-shell)" = /usr/bin/cdroms-shell ] || fail "cdroms-shell is not on PATH in /usr/bin"
# The programs give the project's version, the package's without its Debian revision.
version=$(dpkg-query -W -f='${Version}' cdroms)
version=${version%-*}
for program in cdroms-shell cdroms-browser; do
  said=$("$program" --version)
  echo "$ $program --version"
  echo "$said"
  [ "$said" = "$program $version" ] || fail "$program says it is \"$said\"; the package is $version"
  man -w "$program" >/dev/null || fail "no man page for $program"
  [ -e "/usr/share/bash-completion/completions/$program" ] || fail "no completion for $program"
done
# The completion loads by the program's name, as bash-completion loads it when Tab is pressed.
bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion cdroms-shell && complete -p cdroms-shell' \
  >/dev/null || fail "bash-completion does not load the completion of cdroms-shell"
desktop-file-validate /usr/share/applications/cdroms-browser.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.cdroms.browser.metainfo.xml >/dev/null ||
  fail "the installed AppStream metadata does not validate"
[ -e /usr/share/icons/hicolor/scalable/apps/cdroms-browser.svg ] || fail "no icon"
grep -q '^License: Expat' /usr/share/doc/cdroms/copyright || fail "no copyright file giving the project's terms"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -e "/usr/lib/$multiarch/pkgconfig/cdroms.pc" ] || fail "the pkg-config file is not in /usr/lib/$multiarch/pkgconfig"

# The demo's commands, run by the installed shell.
CDROMS_SHELL=cdroms-shell bash scripts/demo.sh >"$scratch/demo.txt" 2>&1 || { cat "$scratch/demo.txt"; fail "the demo failed"; }
grep -qx 'こんにちは' "$scratch/demo.txt" || { cat "$scratch/demo.txt"; fail "the demo did not read the sample disc"; }
echo "the demo ran with the installed cdroms-shell"
# The installed browser opens its window (its toolkit plugins come with the dependencies).
CDROMS_BROWSER=cdroms-browser bash scripts/screenshot.sh "$scratch/window.png" \
  --no-machine-drives --disc "D:=$build/sample-disc,label=SAMPLE"
bash scripts/sample-host.sh

remove
trap - EXIT
if [ -e /usr/bin/cdroms-shell ] || [ -e "/usr/lib/$multiarch/cdroms" ]; then
  fail "the package left files behind when removed"
fi
echo "package-tests.sh: installed, used and removed $(basename "$deb")"
