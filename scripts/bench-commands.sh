#!/usr/bin/env bash
# Copies off disc images as users make them, whole processes beside the tools they would pick
# instead, in one run: cdroms-shell's cp (without a terminal, and at one, where it draws its
# progress bar) and the browser's Save As (driven offscreen by bench/browser_save), xorriso's extraction, 7-Zip's, and plain cp from the image mounted by
# cdroms-imagefs. Two discs: one big file, and many small files (1-8 KiB) in folders; and, for
# the cost of a file beyond its bytes, the shell's copy of the many files' bytes as one file and
# its copy of the many files one after another (--jobs 1).
#
#   bench-commands.sh BUILD-DIR TIMES-FILE
#
# Rounds are interleaved: each round runs every command once, in a shuffled order. Every image
# is read into the page cache before each round, each destination lies beside the images (one
# file system), and every command starts with no dirty pages of the one before (sync, untimed).
# The first round checks that every copy is the disc's content.
#
# TIMES-FILE gets the machine's cores and load, the sizes, and a line "time KEY SECONDS" a run,
# which bench_report --commands reads.
#
# Environment: BENCH_ROUNDS (default 5), BENCH_BIG_MIB (1024), BENCH_FILES (10000) and
# BENCH_FOLDERS (100); the images are kept in BUILD-DIR/bench-commands while the sizes stay.
# BENCH_BEFORE names another build (of the code before a change; its cdroms-shell at least):
# its shell's copies are timed in the same rounds too, and TIMES-FILE.before gets them under
# the same keys, beside the same runs of the other tools, for the same report of the code before.
set -euo pipefail
build=$(cd "${1:?usage: bench-commands.sh BUILD-DIR TIMES-FILE}" && pwd)
times=${2:?usage: bench-commands.sh BUILD-DIR TIMES-FILE}
rounds=${BENCH_ROUNDS:-5}
big_mib=${BENCH_BIG_MIB:-1024}
files=${BENCH_FILES:-10000}
folders=${BENCH_FOLDERS:-100}
shell=$build/host/cdroms-shell
browser=$build/bench/browser_save
imagefs=$build/platform/cdroms-imagefs
before=
[ -n "${BENCH_BEFORE:-}" ] && before=$(cd "$BENCH_BEFORE" && pwd)/host/cdroms-shell
for program in "$shell" "$browser" "$imagefs" ${before:+"$before"}; do
  [ -x "$program" ] || { echo "bench-commands: $program is not built" >&2; exit 1; }
done
for tool in xorriso 7zz perl fusermount3 script; do
  command -v "$tool" >/dev/null || { echo "bench-commands: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
export LC_ALL=C.UTF-8

work=$build/bench-commands
sizes="big $big_mib MiB, $files files in $folders folders"
if [ "$(cat "$work/sizes" 2>/dev/null)" != "$sizes" ]; then
  echo "making the images ($sizes)..."
  rm -rf "$work"
  mkdir -p "$work/big" "$work/many" "$work/one"
  head -c "$((big_mib << 20))" /dev/urandom >"$work/big/big.bin"
  # Reproducible names and sizes; the bytes are noise, as a disc's files mostly are.
  perl -e '
    my ($root, $files, $folders) = @ARGV;
    srand(30);
    open(my $noise, "<", "/dev/urandom") or die "/dev/urandom: $!";
    for my $f (0 .. $files - 1) {
      my $dir = sprintf("%s/folder %03d", $root, $f % $folders);
      mkdir $dir unless -d $dir;
      read($noise, my $bytes, 1024 + int(rand(7 * 1024 + 1))) or die "/dev/urandom: $!";
      open(my $out, ">", sprintf("%s/file %05d.bin", $dir, $f)) or die "$dir: $!";
      print $out $bytes;
      close($out) or die "$dir: $!";
    }' "$work/many" "$files" "$folders"
  find "$work/many" -type f -name '*.bin' -print0 | sort -z | xargs -0 cat >"$work/one/all.bin"
  for disc in big many one; do
    xorriso -as mkisofs -quiet -R -J -joliet-long -V "${disc^^}" -o "$work/$disc.iso" "$work/$disc" >/dev/null 2>&1
  done
  echo "$sizes" >"$work/sizes"
fi
many_bytes=$(stat -c %s "$work/one/all.bin")

# The mounts plain cp reads from, for as long as this script runs.
mounts=()
out=$work/out
cleanup() {
  local pid
  for mnt in "$work/mnt-big" "$work/mnt-many"; do
    mountpoint -q "$mnt" 2>/dev/null && fusermount3 -u "$mnt"
  done
  for pid in ${mounts[@]+"${mounts[@]}"}; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT
for disc in big many; do
  mkdir -p "$work/mnt-$disc"
  "$imagefs" "$work/$disc.iso" "$work/mnt-$disc" >/dev/null &
  mounts+=($!)
done
for disc in big many; do
  for ((i = 0; i < 100; i++)); do
    mountpoint -q "$work/mnt-$disc" && break
    sleep 0.1
  done
  mountpoint -q "$work/mnt-$disc" || { echo "bench-commands: cdroms-imagefs did not mount $disc.iso" >&2; exit 1; }
done

# What each key runs, and where its copy goes.
run() {
  local disc=${1%%/*} who=${1#*/}
  local image=$work/$disc.iso to shell=$shell
  local drive=(--no-machine-drives --disc "D:=$image")
  to=$(copy_of "$1")
  # The build before a change, the same command.
  if [[ $who == *_before ]]; then
    shell=$before
    who=${who%_before}
  fi
  case $disc/$who in
    big/shell) "$shell" "${drive[@]}" cp D:/big.bin "$to" ;;
    big/shell_tty) at_a_terminal "$shell" "${drive[@]}" cp D:/big.bin "$to" ;;
    big/browser) "$browser" "${drive[@]}" D:/big.bin "$to" ;;
    big/xorriso) xorriso -osirrox on -indev "$image" -extract /big.bin "$to" ;;
    big/7zz) 7zz x -bso0 -bsp0 -o"$out" "$image" big.bin ;;
    big/mounted_cp) cp "$work/mnt-big/big.bin" "$to" ;;
    many/shell) "$shell" "${drive[@]}" cp -r D:/ "$to" ;;
    many/shell_jobs1) "$shell" --jobs 1 "${drive[@]}" cp -r D:/ "$to" ;;
    many/shell_tty) at_a_terminal "$shell" "${drive[@]}" cp -r D:/ "$to" ;;
    many/browser) "$browser" "${drive[@]}" D:/ "$to" ;;
    many/xorriso) xorriso -osirrox on -indev "$image" -extract / "$to" ;;
    many/7zz) 7zz x -bso0 -bsp0 -o"$to" "$image" ;;
    many/mounted_cp) cp -r "$work/mnt-many" "$to" ;;
    one/shell) "$shell" "${drive[@]}" cp D:/all.bin "$to" ;;
  esac
}
# The command with a terminal of its own, as a user runs it (the shell then draws its progress
# bar); its status is the command's.
at_a_terminal() {
  script -qec "$(printf '%q ' "$@")" /dev/null
}
copy_of() {
  case $1 in
    big/*) echo "$out/big.bin" ;;
    many/*) echo "$out/many" ;;
    one/*) echo "$out/all.bin" ;;
  esac
}
source_of() {
  case $1 in
    big/*) echo "$work/big/big.bin" ;;
    many/*) echo "$work/many" ;;
    one/*) echo "$work/one/all.bin" ;;
  esac
}
export -f run copy_of at_a_terminal
export shell browser work out before
keys=(big/shell big/shell_tty big/browser big/xorriso big/7zz big/mounted_cp
  many/shell many/shell_jobs1 many/shell_tty many/browser many/xorriso many/7zz many/mounted_cp one/shell)
# The shell's copies the build before a change makes too.
twins=(big/shell many/shell many/shell_jobs1 one/shell)
[ -n "$before" ] && keys+=("${twins[@]/%/_before}")

{
  echo "cores $(nproc)"
  echo "load $(cut -d ' ' -f 1-3 /proc/loadavg)"
  echo "rounds commands $rounds"
  echo "bytes big $((big_mib << 20))"
  echo "bytes many $many_bytes"
  echo "files many $files"
  echo "folders many $folders"
} >"$times"
log=$work/errors.txt
: >"$log"
echo "timing ${#keys[@]} commands, $rounds interleaved rounds (errors: $log)..."
for ((round = 1; round <= rounds; round++)); do
  cat "$work"/*.iso >/dev/null
  for key in $(printf '%s\n' "${keys[@]}" | shuf); do
    rm -rf "$out"
    mkdir -p "$out"
    sync
    start=${EPOCHREALTIME//[!0-9]/}
    # Bounded: a copy that stopped at a question nobody answers is a failure, not a hang.
    # shellcheck disable=SC2016 # expanded by the inner shell
    if ! timeout 600 bash -c 'run "$1"' run "$key" </dev/null >/dev/null 2>>"$log"; then
      echo "bench-commands: $key failed (round $round); its errors:" >&2
      tail -n 5 "$log" >&2
      exit 1
    fi
    end=${EPOCHREALTIME//[!0-9]/}
    if ((round == 1)) && ! diff -rq "$(source_of "$key")" "$(copy_of "$key")" >/dev/null; then
      echo "bench-commands: the copy of $key is not the disc's content" >&2
      exit 1
    fi
    printf 'time %s %d.%06d\n' "$key" "$(((end - start) / 1000000))" "$(((end - start) % 1000000))" >>"$times"
  done
  echo "  round $round of $rounds done"
done

# The code before the change, as if it had been timed alone: its shell's runs under the plain
# keys, the other tools' runs as they were; what it was not timed for is left out.
if [ -n "$before" ]; then
  sed -e '/^time [a-z]*\/\(shell\|shell_tty\|shell_jobs1\|browser\) /d' -e 's/^\(time [a-z]*\/[a-z_0-9]*\)_before /\1 /' \
    "$times" >"$times.before"
fi
