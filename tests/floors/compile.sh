#!/usr/bin/env bash
# Compiles one include as a source of a floor's target is compiled, with the include directories
# the build gives that target, and holds the result to what the floor allows.
# Usage: compile.sh CXX INCLUDE_DIRS DEFINITIONS HEADER compiles|refused   (lists ;-separated)
set -uo pipefail
cxx=$1 dirs=$2 definitions=$3 header=$4 expected=$5
flags=(-std=c++17 -fPIC -fsyntax-only -x c++)
IFS=';' read -ra list <<<"$dirs"
for dir in "${list[@]}"; do [ -n "$dir" ] && flags+=("-I$dir"); done
IFS=';' read -ra list <<<"$definitions"
for definition in "${list[@]}"; do [ -n "$definition" ] && flags+=("-D$definition"); done

output=$(printf '#include "%s"\n' "$header" | "$cxx" "${flags[@]}" - 2>&1)
result=$?
case $expected in
  compiles)
    [ $result -eq 0 ] && { echo "\"$header\" compiles"; exit 0; }
    echo "\"$header\" should compile:"; echo "$output"; exit 1 ;;
  refused)
    if [ $result -ne 0 ] && [[ $output == *"$header: No such file"* ]]; then
      echo "\"$header\" refused: not among the headers offered"; exit 0
    fi
    echo "\"$header\" should be refused as not offered, got (status $result):"; echo "$output"; exit 1 ;;
esac
echo "compile.sh: expected compiles or refused, not $expected" >&2
exit 2
