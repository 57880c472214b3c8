#!/usr/bin/env bash
# Builds the module and its cases with ThreadSanitizer in build-tsan/ and runs the cases there,
# among them the one where several host threads use the module at once; any report fails the
# run. Only these are built: the rest of the suite starts no thread through the module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="build-tsan"
cmake -S . -B "$build" -G Ninja -DCDROMS_THREAD_SANITIZE=ON >/dev/null
cmake --build "$build" --target cdroms module_contract_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$build/tests/module_contract/module_contract_tests" --gtest_brief=1
