#!/usr/bin/env bash
# Builds the module and its cases with ThreadSanitizer in build-tsan/ and runs the cases there,
# among them the one where several host threads use the module at once, the platform layer's
# cases that call it from several threads (a slow read beside other calls, a disc slow to
# identify beside calls on another drive, opens while the machine renames), and the hosts' copy
# of several files at once with its shared question and its Skip all; any report fails the run.
# Only these are built: the rest of the suite starts no thread through the module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build="build-tsan"
cmake -S . -B "$build" -G Ninja -DCDROMS_THREAD_SANITIZE=ON >/dev/null
cmake --build "$build" --target cdroms module_contract_tests platform_tests host_pieces_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$build/tests/module_contract/module_contract_tests" --gtest_brief=1
"$build/tests/platform_tests" --gtest_brief=1 \
  --gtest_filter='*a_slow_read_holds_up_no_call_on_another_object*:*slow_to_identify*:*renames_elsewhere*:*swapped*'
"$build/tests/host/host_pieces_tests" --gtest_brief=1 \
  --gtest_filter='*SeveralFilesAtOnce*:*SkipAllAtADamaged*:shared_questions.*:*ATreeCopyWalksOneWay*:*AWholeDirectoryIsNeverPutOver*:*ADirectorySwappedForALink*'
