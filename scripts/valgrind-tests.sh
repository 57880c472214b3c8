#!/usr/bin/env bash
# Runs every test program of the plain build once under valgrind's memcheck: an error or a
# definite leak fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The exhaustive walks over every short byte sequence take minutes here; the sanitizer run
# covers them.
export GTEST_FILTER='-DecodeEverySequence.*:ConvertEveryShortText.*:ConvertHugeText.*:ShowEveryShortName.*'
# One run: the test program and its arguments; its verdict and, when it failed, the end of what
# valgrind said, into the file named first.
run() {
  local verdict=$1 log
  shift
  log=$(mktemp)
  if valgrind --quiet --keep-debuginfo=yes --soname-synonyms=somalloc=nouserintercepts --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
       --errors-for-leak-kinds=definite --suppressions=scripts/valgrind.supp \
       "$@" >"$log" 2>&1; then
    echo "valgrind clean: $*" >"$verdict"
  else
    { echo "valgrind FAILED: $*"; grep -v 'unhandled amd64-linux syscall: 437\|README_MISSING_SYSCALL\|Nevertheless we consider\|bug_reports.html\|write your own handler' "$log" | tail -n 60; } >"$verdict"
  fi
  rm -f "$log"
}
# The programs run side by side, as many at once as there are cores: each is one process under
# valgrind, which runs its threads one at a time. Their verdicts are printed in the list's order.
verdicts=$(mktemp -d)
trap 'rm -rf "$verdicts"' EXIT
runs=()
for test in $(find build/tests -type f -perm -u+x -name '*_test*' ! -name '*.so' | sort); do
  case "$test" in
    */browser_tests)
      # Qt Test classes, one a run, on the offscreen platform.
      for suite in model copy; do runs+=("QT_QPA_PLATFORM=offscreen $test $suite"); done ;;
    *_tests|*_test) runs+=("$test --gtest_brief=1") ;;
  esac
done
jobs=$(nproc)
for i in "${!runs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  read -r -a words <<<"${runs[i]}"
  if [[ ${words[0]} == *=* ]]; then
    (export "${words[0]}"; run "$verdicts/$i" "${words[@]:1}") &
  else
    run "$verdicts/$i" "${words[@]}" &
  fi
done
wait
status=0
for i in "${!runs[@]}"; do
  cat "$verdicts/$i"
  grep -q '^valgrind clean' "$verdicts/$i" || status=1
done
exit $status
