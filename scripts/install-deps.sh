#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when they are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-l10n-tools qt6-tools-dev-tools
  libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
  libedit-dev zlib1g-dev
  xorriso genisoimage udftools locales
  fuse3 libfuse3-dev 7zip
  zlib1g-dev liblzma-dev libflac-dev libzstd-dev
  bchunk iat nrg2iso mdf2iso ccd2iso mame-tools
  valgrind clang libclang-rt-dev tmux
  qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core fonts-droid-fallback
  xvfb xauth xdotool imagemagick
  scdoc librsvg2-bin groff-base man-db bsdextrautils bash-completion
  desktop-file-utils appstream dpkg-dev file lintian shellcheck
  xdg-utils
)

# shellcheck source=scripts/packages.sh
source "$(dirname "$0")/packages.sh"
install_missing "${packages[@]}"

# Single- and multibyte locales the tests of the older system family convert paths in.
for wanted in en_US:ISO-8859-1:en_US.ISO-8859-1 ja_JP:EUC-JP:ja_JP.EUC-JP; do
  IFS=: read -r input charset name <<<"$wanted"
  if ! locale -a 2>/dev/null | grep -qix "$(echo "$name" | tr -d '-')\|$name"; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo localedef -i "$input" -f "$charset" "$name"
  fi
done
