#!/usr/bin/env bash
# Runs every test program of the plain build once under valgrind's memcheck: an error or a
# definite leak fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The exhaustive walks over every short byte sequence take minutes here; the sanitizer run
# covers them.
export GTEST_FILTER='-DecodeEverySequence.*:ConvertEveryShortText.*:ConvertHugeText.*:ShowEveryShortName.*'
status=0
# One run: the test program and its arguments.
run() {
  local log
  log=$(mktemp)
  if valgrind --quiet --keep-debuginfo=yes --soname-synonyms=somalloc=nouserintercepts --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
       --errors-for-leak-kinds=definite --suppressions=scripts/valgrind.supp \
       "$@" >"$log" 2>&1; then
    echo "valgrind clean: $*"
  else
    echo "valgrind FAILED: $*"
    tail -n 60 "$log"
    status=1
  fi
  rm -f "$log"
}
for test in $(find build/tests -type f -perm -u+x -name '*_test*' ! -name '*.so' | sort); do
  case "$test" in
    */browser_tests)
      # Qt Test classes, one a run, on the offscreen platform.
      for suite in model copy; do QT_QPA_PLATFORM=offscreen run "$test" "$suite"; done ;;
    *_tests|*_test) run "$test" --gtest_brief=1 ;;
  esac
done
exit $status
