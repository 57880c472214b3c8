#!/usr/bin/env bash
# Makes the sample disc: a directory tree with nested directories, names outside ASCII, a hidden
# file and a file of some megabytes; with LARGE_MIB, also data/large.bin of that many mebibytes,
# long enough to watch cp's progress bar. Usage: make-sample-disc.sh DIR [LARGE_MIB]
set -euo pipefail
dir=${1:?usage: make-sample-disc.sh DIR [LARGE_MIB]}
large_mib=${2:-0}
rm -rf "$dir"
mkdir -p "$dir/docs/notes" "$dir/music/Été 2026" "$dir/日本語" "$dir/data"
printf 'Sample disc for the CD/DVD Drives branch.\n' > "$dir/README.txt"
printf 'first line\nsecond line\n' > "$dir/docs/a.txt"
printf 'nested deeper\n' > "$dir/docs/notes/todo.txt"
printf 'la chanson\n' > "$dir/music/Été 2026/chanson.txt"
printf 'こんにちは\n' > "$dir/日本語/挨拶.txt"
printf 'not listed\n' > "$dir/.hidden"
# Some megabytes of reproducible bytes.
head -c 4194304 /dev/zero | openssl enc -aes-128-ctr -nosalt -pass pass:sample 2>/dev/null > "$dir/data/big.bin" \
  || awk 'BEGIN { srand(1); for (i = 0; i < 4194304 / 16; i++) printf "%015d\n", int(rand() * 1e15) }' > "$dir/data/big.bin"
# Reproducible bytes too, made here rather than kept in the tree.
if [ "$large_mib" -gt 0 ]; then
  head -c "$((large_mib * 1048576))" /dev/zero | openssl enc -aes-128-ctr -nosalt -pass pass:large 2>/dev/null \
    > "$dir/data/large.bin" \
    || head -c "$((large_mib * 1048576))" /dev/urandom > "$dir/data/large.bin"
fi
