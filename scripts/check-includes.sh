#!/usr/bin/env bash
# Fails when a file includes a header of a floor it may not use. The floors, from the bottom:
#
#   disc_format/     the file systems of disc images, read from their bytes: nothing of the
#                    project, no toolkit, no system call
#   image_fs/        the image file system program: disc_format/ and libfuse
#   platform/        the system calls: nothing of the project above it, no toolkit
#   utf8_file/       UTF-8 file access: platform.h and start_up.h, no toolkit
#   plugins/cdroms/  the module: utf8_file/, platform.h and start_up.h (never the stand-in's
#                    machine.h or the backends' own headers), the toolkit, Boost
#   host/            the host programs: the module's interfaces.h only, platform.h and machine.h
#
# testing/, tests/ and bench/ may use everything. Usage: check-includes.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

allowed() {  # allowed FLOOR HEADER
  local floor=$1 header=$2
  case "$floor:$header" in
    disc_format:disc_format/*) return 0 ;;
    image_fs:image_fs/* | image_fs:disc_format/*) return 0 ;;
    platform:platform/* | platform:disc_format/*) return 0 ;;
    utf8_file:utf8_file/* | utf8_file:platform/platform.h | utf8_file:platform/start_up.h) return 0 ;;
    plugins:plugins/cdroms/* | plugins:utf8_file/* | plugins:platform/platform.h | plugins:platform/start_up.h) return 0 ;;
    host:host/* | host:plugins/cdroms/interfaces.h | host:platform/platform.h | host:platform/machine.h) return 0 ;;
  esac
  return 1
}

toolkit_free() { [ "$1" = disc_format ] || [ "$1" = image_fs ] || [ "$1" = platform ] || [ "$1" = utf8_file ]; }

status=0
while IFS= read -r file; do
  floor=${file%%/*}
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      if ! allowed "$floor" "$header"; then
        echo "$file:$number: $floor/ may not include \"$header\""
        status=1
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|boost/[^>]*)\> ]] && toolkit_free "$floor"; then
      echo "$file:$number: $floor/ may not include <${BASH_REMATCH[1]}>"
      status=1
    fi
  done < <(grep -n '#[[:space:]]*include' "$file" || true)
done < <(git ls-files 'disc_format/*' 'image_fs/*' 'platform/*' 'utf8_file/*' 'plugins/*' 'host/*' 2>/dev/null | grep -E '\.(h|cpp|inc)$' ||
         find disc_format image_fs platform utf8_file plugins host -name '*.h' -o -name '*.cpp')
[ $status -eq 0 ] && echo "every include keeps to its floor"
exit $status
