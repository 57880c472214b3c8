#!/usr/bin/env bash
# Each binary's version resource, as the resource compiler reads it back: the numeric version and
# the version strings are the project's, the interfaces' version is interfaces.h's, and the file
# names itself.
#
# Usage: versions.sh WINDRES VERSION INTERFACES BINARY...
set -uo pipefail
windres=$1 version=$2 interfaces=$3
shift 3
IFS=. read -r major minor patch tweak <<<"$version"
numeric="${major:-0}, ${minor:-0}, ${patch:-0}, ${tweak:-0}"
status=0
for binary in "$@"; do
    name=${binary##*/}
    rc=$("$windres" -i "$binary" -O rc 2>&1) || { echo "FAILED $name: no resources to read: $rc"; status=1; continue; }
    value() { sed -n "s/^ *VALUE \"$1\", \"\\(.*\\)\"\$/\\1/p" <<<"$rc"; }
    problems=()
    grep -q "^ *FILEVERSION $numeric\$" <<<"$rc" || problems+=("FILEVERSION is not $numeric")
    grep -q "^ *PRODUCTVERSION $numeric\$" <<<"$rc" || problems+=("PRODUCTVERSION is not $numeric")
    for field in FileVersion ProductVersion; do
        [ "$(value "$field")" = "$version" ] || problems+=("$field is \"$(value "$field")\", not \"$version\"")
    done
    [ "$(value InterfaceVersion)" = "$interfaces" ] ||
        problems+=("InterfaceVersion is \"$(value InterfaceVersion)\", not \"$interfaces\"")
    [ "$(value OriginalFilename)" = "$name" ] || problems+=("OriginalFilename is \"$(value OriginalFilename)\"")
    if ((${#problems[@]})); then
        printf 'FAILED %s: %s\n' "$name" "${problems[*]}"
        status=1
    else
        echo "ok     $name is version $version of interfaces $interfaces"
    fi
done
exit $status
