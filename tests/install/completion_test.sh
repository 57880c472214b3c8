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

# The words of LINE as readline splits it: at blanks outside quotes and backslashes, and then at
# the word-break characters ":" and "=", into COMP_WORDS.
split_line() {
    local line=$1 word='' c i quote='' piece
    local -a blank_words=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ -n $quote ]]; then
            [[ $c == "$quote" ]] && quote=''
            [[ $c == "\\" && $quote != "'" ]] && { word+=$c; ((i++)); c=${line:i:1}; }
        elif [[ $c == "\\" ]]; then
            word+=$c
            ((i++))
            c=${line:i:1}
        elif [[ $c == [\'\"] ]]; then
            quote=$c
        elif [[ $c == ' ' ]]; then
            [[ -n $word ]] && blank_words+=("$word")
            word=''
            continue
        fi
        word+=$c
    done
    blank_words+=("$word")
    COMP_WORDS=()
    for word in "${blank_words[@]}"; do
        [[ -z $word ]] && { COMP_WORDS+=(""); continue; }
        while [[ -n $word ]]; do
            if [[ $word =~ ^[:=]+ ]]; then
                piece=${BASH_REMATCH[0]}
            else
                piece=${word%%[:=]*}
            fi
            COMP_WORDS+=("$piece")
            word=${word:${#piece}}
        done
    done
}

# Sets COMPREPLY to the completions of LINE (the cursor at its end), as readline inserts them.
complete_into_reply() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    split_line "$line"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _cdroms "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

# Prints the completions of LINE, one a line.
complete_line() {
    complete_into_reply "$1"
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
check "cdroms-shell --disc D:=disc ls D:/" $'/README.txt \n/docs/\n/Été\\ 2026/'
check "cdroms-shell --disc d:=disc,label=X tree D:/do" "/docs/"
check "cdroms-shell --disc=D:=disc cat d:/docs/" $'/docs/a.txt \n/docs/notes/'
check "cdroms-shell --disc D:=disc cat E:/" ""
check "cdroms-shell --disc D:=disc cp -" $'--no-preserve=all\n--no-preserve=mode\n--no-preserve=timestamps\n-i\n-n\n-r'
check "cdroms-shell --disc D:=disc cp --no-preserve=t" "timestamps"
check "cdroms-shell --disc D:=disc cp --no-preserve=mode" $'mode\nmode,timestamps'
check "cdroms-shell --disc D:=disc ls -" $'--help\n-h\n-l'
check "cdroms-shell --disc D:=disc cp D:/README.txt lo" "local"
check "cdroms-shell --disc D:=disc eject " "$(printf '%s:\n' {A..Z})"
check "cdroms-shell --disc D:=disc insert D: local/i" "local/image.iso"
# A name completed and entered is one word, the name itself, whatever it holds: run by bash from
# the line readline made of the completion, nothing in it runs and nothing splits it.
hostile=disc/hostile
mkdir -p "$hostile"
# shellcheck disable=SC2016  # the names are these texts, not what they would expand to
names=("s p a c e" "q'uote" 'w"quote' '$(touch PWNED)' '`touch PWNED`' 'b\ack\slash' $'n\newline' '-dash'
       $'x\xff\xfe' '!bang' 'h#ash' $'t\ttab' 'g*lob?')
typed=('s' 'q' 'w' '\$' '\`' 'b' 'n' '-' 'x' '\!' 'h' 't' 'g')
for name in "${names[@]}"; do : >"$hostile/$name"; done
mkdir "$hostile/"$'dir with\nnewline'
: >"$hostile/"$'dir with\nnewline/in side'
entered() {  # LINE NAME: LINE completes to the one word D:/hostile/NAME, a file or a directory's path
    local line=$1 name=$2 completed got
    complete_into_reply "$line"
    if ((${#COMPREPLY[@]} != 1)); then
        printf 'FAILED: %q gave %d completions: %q\n' "$line" "${#COMPREPLY[@]}" "${COMPREPLY[*]-}"
        ((failures++))
        return 1
    fi
    completed=${line%"${COMP_WORDS[COMP_CWORD]}"}${COMPREPLY[0]}
    got=$(cd "$scratch/local" && eval "set -- $completed" && printf '%s\n' "$#" && printf '%s' "${@: -1}")
    if [[ $got != $'5\n'"D:/hostile/$name" || -e $scratch/local/PWNED ]]; then
        printf 'FAILED: %q completed to %q, which bash reads as %q\n' "$line" "$completed" "$got"
        ((failures++))
        rm -f "$scratch/local/PWNED"
        return 1
    fi
    COMPLETED=$completed
}
for i in "${!names[@]}"; do
    # A name that is not UTF-8 is listed, and so completed, with each stray byte as the code
    # point U+E700 + the byte, which the shell maps back to the disc's own bytes.
    shown=${names[i]}
    [[ $shown == x* ]] && shown=$'x\ue7ff\ue7fe'
    entered "cdroms-shell --disc D:=disc cat D:/hostile/${typed[i]}" "$shown"
done
if entered "cdroms-shell --disc D:=disc ls D:/hostile/d" $'dir with\nnewline/'; then
    entered "${COMPLETED}i" $'dir with\nnewline/in side'
fi
rm -rf "$hostile"

# A disc image's paths are completed as a directory's are, through the shell.
if command -v xorriso >/dev/null; then
    xorriso -as mkisofs -quiet -R -J -V IMG -o "$scratch/local/disc.iso" "$scratch/disc" 2>/dev/null
    check "cdroms-shell --disc D:=local/disc.iso cat D:/docs/" $'/docs/a.txt \n/docs/notes/'
else
    echo "SKIPPED: the disc image's case (xorriso is not installed)"
fi

# The browser takes options only.
check "cdroms-browser --l" $'--lang\n--log'
check "cdroms-browser --e" ""
check "cdroms-browser dr" ""

if ((failures)); then
    echo "$failures completion cases failed"
    exit 1
fi
echo "every completion case passed"
