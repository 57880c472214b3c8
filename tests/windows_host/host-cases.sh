#!/usr/bin/env bash
# The Windows host run as a user runs it, under Wine, on the contract's machine
# (tests/platform_contract/wine-machine.sh): its output, its exit status and what the module
# told it, case by case.
#
# Usage: WINEPREFIX=... host-cases.sh WINE HOST.exe
set -uo pipefail
wine=$1
host=$2
disc=$WINEPREFIX/dosdevices/k:
[ -d "$disc" ] || { echo "K: is not the contract's drive; run through scripts/wine-tests.sh"; exit 1; }

# The emulator hands the program its arguments in UTF-16 converted from this locale's encoding.
export LC_ALL=C.UTF-8
case_dir=host-$$
files=$disc/$case_dir
trap 'rm -rf "$files"' EXIT
mkdir -p "$files/b" "$files/.hidden-dir"
printf 'a' >"$files/A.txt"
printf 'h' >"$files/.hidden"
outside_ascii=$(printf '\303\251t\303\251 \344\270\255.txt')   # "été 中.txt"
printf 'named' >"$files/b/$outside_ascii"
head -c 70000 /dev/urandom >"$files/big.bin"
# A read of this attribute of the kernel's fails (EINVAL), though the file opens and has a size.
ln -s /sys/class/net/lo/speed "$files/failing.bin"
long=$(printf '%020000d' 0)

failures=0 passed=0
out=$(mktemp) err=$(mktemp)
# check NAME STATUS STDOUT STDERR-PATTERN INPUT -- ARGS...: STDOUT exactly; STDERR, its lines
# joined by '|' and without the console's carriage returns, matching the extended pattern
# (empty: nothing at all).
check() {
    local name=$1 status=$2 stdout=$3 stderr=$4 input=$5
    shift 6
    printf '%b' "$input" | "$wine" "$host" "$@" >"$out" 2>"$err"
    local got=$? problems=""
    [ "$got" = "$status" ] || problems+=" status $got, not $status;"
    [ "$(cat "$out")" = "$(printf '%b' "$stdout")" ] || problems+=" output: $(head -c 300 "$out");"
    if [ -z "$stderr" ]; then
        [ ! -s "$err" ] || problems+=" errors: $(head -c 300 "$err");"
    else
        local said
        said=$(tr -d '\r' <"$err" | tr '\n' '|')
        [[ $said =~ $stderr ]] || problems+=" errors: ${said:0:300};"
    fi
    if [ -n "$problems" ]; then
        echo "FAILED $name:$problems"
        failures=$((failures + 1))
    else
        echo "ok     $name"
        passed=$((passed + 1))
    fi
}

check "the drives are the machine's CD-ROM drives" 0 'CD/DVD Drives\nCD/DVD Drive K:\nCD/DVD Drive M:\nCD/DVD Drive N:' '' '' -- drives
check "a listing in name order, hidden entries left out" 0 'A.txt\nb/\nbig.bin\nfailing.bin' '' '' -- ls "K:/$case_dir"
check "an empty disc lists nothing, and fails nothing" 0 '' '' '' -- ls M:/
check "a disc of hidden entries only lists nothing" 0 '' '' '' -- ls N:
check "a file of a disc is listed as no container" 1 '' \
    '^Exception in plugins/cdroms/item_impl\.cpp\([0-9]+\): std::exception\|cdroms-host: K:/unopenable: cannot be listed\|$' '' \
    -- ls K:/unopenable
check "a name that is not there" 1 '' "K:/$case_dir/nothing: not found" '' -- ls "K:/$case_dir/nothing"
check "a name outside ASCII is listed as it is named" 0 "$outside_ascii" '' '' -- ls "K:/$case_dir/b"
check "a name outside ASCII given as an argument opens" 0 'named' '' '' -- cat "K:/$case_dir/b/$outside_ascii"
check "not a path on a drive" 2 '' 'not a path on a drive' '' -- ls docs
check "no such drive" 1 '' 'Q:/: no CD/DVD drive' '' -- ls Q:/
for block in 1 2048 65536; do
    if "$wine" "$host" --block-size $block cat "K:/$case_dir/big.bin" </dev/null 2>"$err" | cmp -s - "$files/big.bin" && [ ! -s "$err" ]; then
        echo "ok     a file copied in blocks of $block is byte-exact"; passed=$((passed + 1))
    else
        echo "FAILED a file copied in blocks of $block is byte-exact: $(head -c 300 "$err")"; failures=$((failures + 1))
    fi
done
question="Please, insert disc labeled 'DATA_01' into drive 'K:' and click OK\\. \\[OK/Cancel\\]"
if [ ! -r /sys/class/net/lo/speed ] || cat /sys/class/net/lo/speed >/dev/null 2>&1; then
    echo "skipped a failed read asks for the disc: this machine's /sys/class/net/lo/speed does not fail its reads"
else
    check "a failed read asks for the disc until the user cancels" 1 '' \
        "^$question $question Cancel\\|cdroms-host: K:/$case_dir/failing.bin: a read failed, and the user gave up\\|\$" \
        'ok\n' -- cat "K:/$case_dir/failing.bin"
fi
check "a stream that cannot open is null, and the host goes on" 1 '' \
    '^cdroms-host: K:/unopenable: cannot be opened\|$' '' -- cat K:/unopenable
check "running out of memory in find is reported and finds nothing" 1 '' \
    '^Exception in plugins/cdroms/item_impl\.cpp\([0-9]+\): bad allocation\|cdroms-host: K:/0+: not found\|$' '' \
    -- --out-of-memory ls "K:/$long"

rm -f "$out" "$err"
echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
