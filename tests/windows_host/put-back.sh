#!/usr/bin/env bash
# A disc taken out in the middle of a read and put back while the question is open: cdroms-host
# copies a file of a FUSE mount on drive K: (mirror_fs.cpp) that ends itself part way; at the
# question a disc is mounted again in its place and the user answers OK. The same disc: the same
# stream reads on where it stopped, the copy is whole and the question was asked once. Another
# disc with a file of the same name and size: none of its bytes are read, the question comes
# again, and Cancel ends the copy as failed.
#
# Usage: WINEPREFIX=... put-back.sh WINE HOST.exe
set -uo pipefail
wine=$1
host=$2
here=$(cd "$(dirname "$0")" && pwd)
disc=$WINEPREFIX/dosdevices/k:
[ -d "$disc" ] || { echo "K: is not the contract's drive; run through scripts/wine-tests.sh"; exit 1; }
[ -e /dev/fuse ] || { echo "FAILED: no /dev/fuse, so no disc can be taken out"; exit 1; }

work=$(mktemp -d)
name=put-back-$$
mount=$disc/$name
mirror=
end_mirror() {
    [ -z "$mirror" ] || kill "$mirror" 2>/dev/null
    [ -z "$mirror" ] || wait "$mirror" 2>/dev/null
    mirror=
    fusermount3 -u -z "$mount" 2>/dev/null
}
cleanup() {
    end_mirror
    rmdir "$mount" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; [ ! -s "$work/err" ] || sed 's/^/  stderr: /' "$work/err"; exit 1; }
say() { if [ -n "$failed" ]; then echo "FAILED $*:$failed"; else echo "ok     $*"; fi; }

# waits for CONDITION (a command) to hold, for at most SECONDS; false if it never did.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}
mounted() { [ -e "$mount/data.bin" ] || ! kill -0 "$mirror" 2>/dev/null; }
# Mounts DIR's mirror, the options before it, and waits until it serves the file.
mount_mirror() {  # DIR [OPTION...]
    local dir=$1
    shift
    "$work/mirror_fs" "$@" "$dir" "$mount" 2>"$work/mirror.log" &
    mirror=$!
    wait_for 30 mounted
    [ -e "$mount/data.bin" ] || fail "the mirror did not mount: $(cat "$work/mirror.log")"
}
questions() { grep -o 'OK/Cancel' "$work/err" 2>/dev/null | wc -l; }
asked() { (($(questions) >= wanted)) || ! kill -0 "$copier" 2>/dev/null; }

# shellcheck disable=SC2046  # pkg-config's flags are words
c++ -std=c++17 -O2 -Wall "$here/mirror_fs.cpp" -o "$work/mirror_fs" $(pkg-config --cflags --libs fuse3) \
    || fail "mirror_fs did not build"
mkdir -p "$work/disc" "$work/other" "$mount"
size=$((3 * 1024 * 1024 + 1234))
head -c "$size" /dev/urandom >"$work/disc/data.bin"
head -c "$size" /dev/urandom >"$work/other/data.bin"
touch -r "$work/disc/data.bin" "$work/other/data.bin"
mkfifo "$work/answers"

# put_back CASE DIR ANSWER...: copies the file from a disc that ends after 1 MiB was read; at the
# first question DIR is mounted in its place; each answer is given at a question of its own.
# Leaves the copy's status in $status and its bytes in $work/out.
put_back() {
    local case=$1 dir=$2
    shift 2
    mount_mirror "$work/disc" --end-after $((1024 * 1024))
    exec 3<>"$work/answers"
    "$wine" "$host" cat "K:/$name/data.bin" <&3 >"$work/out" 2>"$work/err" &
    copier=$!
    wanted=1
    for answer in "$@"; do
        wait_for 120 asked || fail "$case: no question $wanted within 120 s"
        kill -0 "$copier" 2>/dev/null || fail "$case: cdroms-host ended without asking question $wanted"
        if ((wanted == 1)); then
            wait "$mirror" 2>/dev/null
            mirror=
            fusermount3 -u -z "$mount" 2>/dev/null
            mount_mirror "$dir"
        fi
        echo "$answer" >&3
        wanted=$((wanted + 1))
    done
    wait "$copier"
    status=$?
    exec 3>&-
    end_mirror
}

put_back "the same disc" "$work/disc" OK
failed=
[ "$status" = 0 ] || failed=" status $status"
cmp -s "$work/out" "$work/disc/data.bin" || failed+=" the copy differs from the file ($(stat -c %s "$work/out") bytes)"
[ "$(questions)" = 1 ] || failed+=" asked $(questions) times"
say "the same disc put back at the question: the stream read on, the copy is whole, asked once"
[ -z "$failed" ] || exit 1

put_back "another disc" "$work/other" OK Cancel
[ "$status" = 1 ] || failed=" status $status"
cmp -s -n "$(stat -c %s "$work/out")" "$work/out" "$work/disc/data.bin" || failed+=" the copy holds bytes of the other file"
[ "$(questions)" = 2 ] || failed+=" asked $(questions) times"
say "another disc put back at the question: nothing of it read, asked again, Cancel failed the copy"
[ -z "$failed" ]
