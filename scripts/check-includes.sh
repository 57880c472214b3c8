#!/usr/bin/env bash
# Fails when a file includes a header its floor may not use, or lies in no floor. The floors are
# the rows of cmake/floors.table, which the build reads too: a file of a folder may include its
# own folder's headers and what the folder's targets offer each other through their uses, and Qt
# or Boost only where one of them reaches `toolkit`.
#
# testing/, tests/ and bench/ may use everything. Usage: check-includes.sh [SOURCE_ROOT]
set -euo pipefail -f  # the table's patterns are matched, never expanded
cd "${1:-$(dirname "$0")/..}"

declare -A folder_of offers_of uses_of
folders=()
while read -r target folder offers uses rest; do
  [[ -z ${target:-} || $target == \#* ]] && continue
  [ "$offers" = - ] && offers=
  [ "$uses" = - ] && uses=
  folder_of[$target]=$folder
  offers_of[$target]=${offers//,/ }
  uses_of[$target]=${uses//,/ }
  [[ " ${folders[*]} " == *" $folder "* ]] || folders+=("$folder")
done < cmake/floors.table

declare -A allowed_in toolkit_in
# What the targets of FOLDER reach: the header patterns they may include, and the toolkit or not.
reach() {
  local folder=$1
  local target use patterns="$folder/*" toolkit=no queue=() seen=" "
  for target in "${!folder_of[@]}"; do
    [ "${folder_of[$target]}" = "$folder" ] && queue+=("$target")
  done
  while [ ${#queue[@]} -gt 0 ]; do
    target=${queue[0]}
    queue=("${queue[@]:1}")
    [[ $seen == *" $target "* ]] && continue
    seen+="$target "
    patterns+=" ${offers_of[$target]}"
    for use in ${uses_of[$target]}; do
      if [ "$use" = toolkit ]; then toolkit=yes; else queue+=("$use"); fi
    done
  done
  allowed_in[$folder]=$patterns
  toolkit_in[$folder]=$toolkit
}
for folder in "${folders[@]}"; do reach "$folder"; done

floor_of() {  # the longest folder of the table holding FILE, or nothing
  local file=$1 folder best=
  for folder in "${folders[@]}"; do
    if [[ $file == "$folder"/* && ${#folder} -gt ${#best} ]]; then best=$folder; fi
  done
  echo "$best"
}

allowed() {  # allowed FOLDER HEADER
  local pattern
  for pattern in ${allowed_in[$1]}; do
    # shellcheck disable=SC2053  # the table's patterns are globs
    [[ $2 == $pattern ]] && return 0
  done
  return 1
}

tops=()
for folder in "${folders[@]}"; do
  [[ " ${tops[*]} " == *" ${folder%%/*} "* ]] || tops+=("${folder%%/*}")
done

status=0
while IFS= read -r file; do
  floor=$(floor_of "$file")
  if [ -z "$floor" ]; then
    echo "$file: lies in no folder of cmake/floors.table"
    status=1
    continue
  fi
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      if ! allowed "$floor" "$header"; then
        echo "$file:$number: $floor/ may not include \"$header\""
        status=1
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|boost/[^>]*)\> ]] &&
         [ "${toolkit_in[$floor]}" = no ]; then
      echo "$file:$number: $floor/ may not include <${BASH_REMATCH[1]}>"
      status=1
    fi
  done < <(grep -n '#[[:space:]]*include' "$file" || true)
done < <({ git ls-files -co --exclude-standard "${tops[@]/%//*}" 2>/dev/null || find "${tops[@]}" -type f; } |
         grep -E '\.(h|cpp|inc)$' | while IFS= read -r file; do [ -f "$file" ] && echo "$file"; done)
[ $status -eq 0 ] && echo "every include keeps to its floor"
exit $status
