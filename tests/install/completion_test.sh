#!/usr/bin/env bash
# The bash completion of cdroms-shell and cdroms-browser, called as readline calls it: the line
# is split into words at blanks and at the word-break characters ":" and "=", and what comes back
# replaces the text after the last break.
#
#   completion_test.sh COMPLETION-FILE PROGRAM-DIRECTORY
set -uo pipefail
completion=$1
PATH=$(cd "$2" && pwd):$PATH
export PATH
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed"; exit 1; }
# shellcheck source=dist/completion/cdroms
source "$completion"
# Outside readline there are no options to set.
compopt() { :; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/disc/docs/notes" "$scratch/disc/Été 2026" "$scratch/local/out"
touch "$scratch/disc/docs/a.txt" "$scratch/disc/.hidden" "$scratch/disc/README.txt" "$scratch/local/image.iso"
cd "$scratch" || exit 1

# Prints the completions of LINE (the cursor at its end), one a line as readline inserts them.
complete_line() {
    local line=$1 word
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    for word in $line; do
        while [[ -n $word ]]; do
            if [[ $word =~ ^[:=]+ || $word =~ ^[^:=]+ ]]; then
                COMP_WORDS+=("${BASH_REMATCH[0]}")
                word=${word:${#BASH_REMATCH[0]}}
            fi
        done
    done
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _cdroms "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

failures=0
check() {  # LINE EXPECTED (completions, one a line)
    local got
    got=$(complete_line "$1")
    if [[ $got != "$2" ]]; then
        printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$1" "${2//$'\n'/ | }" "${got//$'\n'/ | }"
        ((failures++))
    fi
}

check "cdroms-shell --no-m" "--no-machine-drives"
check "cdroms-shell --ver" "--version"
check "cdroms-shell --lang " $'en\nfr'
check "cdroms-shell dr" "drives"
check "cdroms-shell --lang fr c" $'cat\ncd\ncp'
check "cdroms-shell help q" "quit"
check "cdroms-shell --disc " $'A:=\nB:=\nC:=\nD:=\nE:=\nF:=\nG:=\nH:=\nI:=\nJ:=\nK:=\nL:=\nM:=\nN:=\nO:=\nP:=\nQ:=\nR:=\nS:=\nT:=\nU:=\nV:=\nW:=\nX:=\nY:=\nZ:='
check "cdroms-shell --disc d" "D:="
check "cdroms-shell --disc D:=lo" "local"
check "cdroms-shell --disc D:=local/im" "local/image.iso"
# Paths on a drive come from the directory given for it, without its hidden entries.
check "cdroms-shell --disc D:=disc ls D:/" $'/README.txt \n/docs/\n/Été 2026/'
check "cdroms-shell --disc d:=disc,label=X tree D:/do" "/docs/"
check "cdroms-shell --disc=D:=disc cat d:/docs/" $'/docs/a.txt \n/docs/notes/'
check "cdroms-shell --disc D:=disc cat E:/" ""
check "cdroms-shell --disc D:=disc cp -" $'-i\n-n\n-r'
check "cdroms-shell --disc D:=disc ls -" $'--help\n-h\n-l'
check "cdroms-shell --disc D:=disc cp D:/README.txt lo" "local"
check "cdroms-shell --disc D:=disc eject " "$(printf '%s:\n' {A..Z})"
check "cdroms-shell --disc D:=disc insert D: local/i" "local/image.iso"
# The browser takes options only.
check "cdroms-browser --l" $'--lang\n--log'
check "cdroms-browser --e" ""
check "cdroms-browser dr" ""

if ((failures)); then
    echo "$failures completion cases failed"
    exit 1
fi
echo "every completion case passed"
