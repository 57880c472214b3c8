#!/usr/bin/env bash
# The include check's half of the floors: on a copy of the tree's floors, each planted include
# that a floor may not use is reported by file and line, and the tree as it stands passes.
# Usage: check_includes.sh SOURCE_ROOT
set -uo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/cmake"
cp "$root/scripts/check-includes.sh" "$scratch/scripts/"
cp "$root/cmake/floors.table" "$scratch/cmake/"
# A tree outside git (an unpacked source archive) is listed by find instead.
# shellcheck disable=SC2015
(cd "$root" && git ls-files platform utf8_file plugins host 2>/dev/null || find platform utf8_file plugins host -type f) |
  grep -E '\.(h|cpp)$' | while IFS= read -r file; do
    mkdir -p "$scratch/$(dirname "$file")"
    [ ! -f "$root/$file" ] || grep -E '^[[:space:]]*#[[:space:]]*include' "$root/$file" >"$scratch/$file"
  done

check() { (cd "$scratch" && bash scripts/check-includes.sh . 2>&1); }
if ! output=$(check); then echo "the floors as they stand are refused:"; echo "$output"; exit 1; fi

status=0
while IFS='|' read -r file include expected; do
  cp "$scratch/$file" "$scratch/$file.kept" 2>/dev/null || : >"$scratch/$file.kept"
  printf '%s\n' "$include" >>"$scratch/$file"
  output=$(check)
  if [[ $output != *"$expected"* ]]; then
    echo "$file with $include: expected \"$expected\", got:"; echo "$output"; status=1
  else
    echo "$file with $include: $expected"
  fi
  mv "$scratch/$file.kept" "$scratch/$file"
  [ -s "$scratch/$file" ] || rm -f "$scratch/$file"
done <<'CASES'
host/support/drive_drawer.cpp|#include "host/shell/line_editor.h"|host/support/ may not include "host/shell/line_editor.h"
host/support/tree.h|#include "host/browser/gui_host.h"|host/support/ may not include "host/browser/gui_host.h"
host/browser/main.cpp|#include "host/shell/dispatcher.h"|host/browser/ may not include "host/shell/dispatcher.h"
host/shell/main.cpp|#include "host/browser/main_window.h"|host/shell/ may not include "host/browser/main_window.h"
host/windows/main.cpp|#include "host/support/text.h"|host/windows/ may not include "host/support/text.h"
host/loader/module.cpp|#include "host/support/tree.h"|host/loader/ may not include "host/support/tree.h"
plugins/cdroms/cdroms.cpp|#include "platform/machine.h"|plugins/cdroms/ may not include "platform/machine.h"
utf8_file/utf8.cpp|#include <QString>|utf8_file/ may not include <QString>
platform/platform.h|#include "utf8_file/utf8.h"|platform/ may not include "utf8_file/utf8.h"
host/loose.cpp|#include "host/support/text.h"|host/loose.cpp: lies in no folder of cmake/floors.table
CASES
exit $status
