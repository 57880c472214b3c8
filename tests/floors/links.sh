#!/usr/bin/env bash
# The build's half of the floors: configuring the small house of links/ succeeds as it stands,
# and fails, saying why, for each way of breaking its table.
# Usage: links.sh CMAKE FLOORS_CMAKE
set -uo pipefail
cmake=$1 floors=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
while IFS='|' read -r probe expected; do
  output=$("$cmake" -S "$here/links" -B "$scratch/$probe" -DPROBE="$probe" -DCDROMS_FLOORS_CMAKE="$floors" 2>&1)
  result=$?
  if [ -z "$expected" ]; then
    if [ $result -ne 0 ]; then echo "$probe: refused, where it keeps to its floors:"; echo "$output"; status=1; fi
  elif [ $result -eq 0 ] || [[ $output != *"$expected"* ]]; then
    echo "$probe: expected a refusal saying \"$expected\", got (status $result):"; echo "$output"; status=1
  else
    echo "$probe: refused: $expected"
  fi
done <<'CASES'
as_it_stands|
low_links_high|low links high, which cmake/floors.table does not let it use
low_links_the_toolkit|low links Qt6::Core, and cmake/floors.table keeps it free of the toolkit
a_target_without_a_row|stray (low/) has no row in cmake/floors.table
CASES
exit $status
