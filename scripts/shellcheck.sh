#!/usr/bin/env bash
# Judges every shell script of the project with ShellCheck; a deliberate exception is written in
# the script itself as a directive, with its reason. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing shellcheck
mapfile -t scripts < <(git ls-files '*.sh' 2>/dev/null || find . -name '*.sh' -not -path './build*')
shellcheck -x "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts clean"
