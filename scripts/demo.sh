#!/usr/bin/env bash
# Builds everything and shows the module at work: the tree of the sample disc attached as D:.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/make-sample-disc.sh build/sample-disc
./build/host/print_tree --disc "D:=build/sample-disc,label=SAMPLE"
