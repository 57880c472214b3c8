#!/usr/bin/env bash
# Every program the README's commands start from the clone's root (build/...) is there after a
# build, so that each command runs as written.
#
#   readme_test.sh README BUILD-DIR
set -uo pipefail
readme=$1 build=$2
status=0 seen=0
while read -r program; do
  seen=$((seen + 1))
  if [ ! -x "$build/${program#build/}" ] || [ -d "$build/${program#build/}" ]; then
    echo "the README runs $program, which the build does not make"
    status=1
  fi
done < <(awk '/^```sh$/ { inside = 1; next } /^```$/ { inside = 0 } inside && $1 ~ /^build\// { print $1 }' "$readme" | sort -u)
[ "$seen" -gt 0 ] || { echo "no command of the README starts a program of the build"; exit 1; }
[ $status -eq 0 ] && echo "the $seen programs the README's commands start are built"
exit $status
