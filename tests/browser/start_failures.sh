#!/usr/bin/env bash
# The shell and the browser start the same way: what their options name is checked before
# anything is made, each refusal gives the same status in both, begins with the program's own
# name, and leaves nothing behind.
#   start_failures.sh SHELL BROWSER
set -uo pipefail
shell=${1:?usage: start_failures.sh SHELL BROWSER}
browser=${2:?usage: start_failures.sh SHELL BROWSER}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/disc" "$scratch/tmp" "$scratch/runtime"
chmod 700 "$scratch/runtime"

status=0
while IFS='|' read -r options expected_status expected_text; do
  read -ra words <<<"$options"
  for program in "$shell" "$browser"; do
    name=$(basename "$program")
    output=$(cd "$scratch" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/runtime TMPDIR=$scratch/tmp \
             LC_ALL=C.UTF-8 "$program" --no-machine-drives "${words[@]}" </dev/null 2>&1)
    result=$?
    if [ $result -ne "$expected_status" ] || [[ $output != *"$name: $expected_text"* ]]; then
      echo "$name $options: expected status $expected_status and \"$name: $expected_text\", got $result:"
      echo "$output"
      status=1
    else
      echo "$name $options: $result, $expected_text"
    fi
    left=$(find "$scratch/tmp" -mindepth 1 | head -n 3)
    if [ -n "$left" ]; then echo "$name $options: left behind: $left"; rm -rf "${scratch:?}/tmp/"*; status=1; fi
  done
done <<'CASES'
--disc D:=no-such-dir|2|--disc D:=
--lang xx|2|--lang xx: no translation for it (there are: en, fr)
--log no-such-dir/log.txt|3|--log no-such-dir/log.txt: No such file or directory
--disc D:=disc --module no-such-module.so|3|
CASES
exit $status
