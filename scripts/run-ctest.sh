#!/usr/bin/env bash
# Runs the tests of a build directory with ctest, one a core, and prints a short summary: every
# failure with its whole output, the skipped tests with their reasons, ctest's own closing lines,
# and where the full log is. Exits with ctest's status.
#
#   run-ctest.sh BUILD-DIR [CTEST-OPTION...]
set -uo pipefail
build=${1:?usage: run-ctest.sh BUILD-DIR [CTEST-OPTION...]}
shift
mkdir -p "$build/Testing"
log=$build/Testing/ctest.log
echo "running the tests in $build/ on $(nproc) cores (log: $log)..."
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@" </dev/null >"$log" 2>&1
status=$?
each=$build/Testing/Temporary/LastTest.log
[ -e "$each" ] || each=/dev/null

# The console log says how each test ended; LastTest.log holds each test's output.
awk '
  FNR == NR {
    if (match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /)) {
      # NAME ....   VERDICT   SECONDS sec, where a NAME may hold blanks ("... # GetParam() = 1").
      rest = substr($0, RLENGTH + 1)
      seconds = ""
      if (match(rest, / +[0-9.]+ sec$/)) { seconds = substr(rest, RSTART); sub(/^ +/, "", seconds); rest = substr(rest, 1, RSTART - 1) }
      if (!match(rest, /(\*\*\*.*|Passed)$/)) next
      verdict = substr(rest, RSTART); sub(/^\*\*\*/, "", verdict); sub(/ +$/, "", verdict)
      name = substr(rest, 1, RSTART - 1); sub(/[ .]+$/, "", name)
      if (verdict ~ /^Skipped/ || verdict ~ /Disabled/) skipped[++skips] = name
      else if (verdict != "Passed") { failed[++fails] = name; why[name] = verdict ", " seconds }
    } else if (/^[0-9]+% tests passed/) {
      closing = 1
    }
    if (closing) {
      if (/^The following tests did not run:/) { listing = 1; next }
      if (listing && /^\t/) next
      listing = 0
      if ($0 == "" && tails && tail_lines[tails] == "") next
      tail_lines[++tails] = $0
    }
    next
  }
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /^Output:$/ { inside = 1; getline; output[name] = ""; next }
  /^<end of output>$/ { inside = 0; next }
  inside { output[name] = output[name] $0 "\n" }
  END {
    for (i = 1; i <= fails; i++) {
      n = failed[i]
      printf "\n---- FAILED: %s (%s)\n%s", n, why[n], output[n]
    }
    if (fails) printf "---- end of the failures\n"
    for (i = 1; i <= skips; i++) {
      n = skipped[i]; reason = ""; lines = split(output[n], line, "\n"); taking = 0
      # A skip of GoogleTest says why after "Skipped"; another test says it last.
      for (j = 1; j <= lines; j++) {
        if (line[j] ~ /^\[  SKIPPED \]/) break
        if (taking && line[j] != "") reason = reason (reason == "" ? "" : " ") line[j]
        if (line[j] ~ /: Skipped$/) taking = 1
      }
      if (reason == "") for (j = lines; j >= 1; j--) if (line[j] != "") { reason = line[j]; break }
      if (reason == "") reason = "(no reason given)"
      if (!(reason in names)) order[++reasons] = reason
      names[reason] = names[reason] "    " n "\n"
      count[reason]++
    }
    if (skips) printf "\n%d skipped:\n", skips
    for (i = 1; i <= reasons; i++) printf "  %s (%d):\n%s", order[i], count[order[i]], names[order[i]]
    printf "\n"
    for (i = 1; i <= tails; i++) print tail_lines[i]
  }' "$log" "$each"
if ! grep -q '% tests passed' "$log"; then
  tail -n 30 "$log"
fi
echo "full log: $log (each test's output: $build/Testing/Temporary/LastTest.log)"
exit $status
