#!/usr/bin/env bash
# Builds what the demo needs and shows the module at work through cdroms-shell: the sample disc
# (made by the build) attached as D:, its tree, and a file read from it; then says how to see the
# same disc in cdroms-browser's window. CDROMS_SHELL names another cdroms-shell to show (the
# installed one, for instance); the sample disc is the build's all the same.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
BUILD_TARGETS="cdroms_shell cdroms_browser sample_disc" bash scripts/build.sh
shell=("${CDROMS_SHELL:-$build/host/cdroms-shell}" --no-machine-drives --disc "D:=$build/sample-disc,label=SAMPLE")
show() {
  printf '\n$ cdroms-shell %s\n' "$*"
  "${shell[@]}" "$@"
}
show drives
show tree D:/
show cat "D:/日本語/挨拶.txt"
show cat D:/README.txt
show --lang fr ls /

cat <<EOF

The same disc in a window, the way the module's users see it (arrows and Enter open branches,
Ctrl+S saves, F5 refreshes, Ctrl+E and Ctrl+I eject and insert the disc; --lang fr for French):

  $build/host/cdroms-browser --no-machine-drives --disc D:=$build/sample-disc,label=SAMPLE
EOF
