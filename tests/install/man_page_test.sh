#!/usr/bin/env bash
# A man page renders without a warning and documents every option the program's --help shows,
# and, for the shell, every command its help lists.
#
#   man_page_test.sh PAGE PROGRAM
set -uo pipefail
page=$1 program=$2
status=0
warnings=$(groff -k -man -ww -z -Tutf8 "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$page renders with warnings:"
  echo "$warnings"
  status=1
fi
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
help=$("$program" --help) || { echo "$program --help failed"; exit 1; }
documented() {  # WORD WHAT
  if ! grep -qE -- "(^|[^[:alnum:]-])$1([^[:alnum:]-]|$)" <<<"$text"; then
    echo "${page##*/} does not document the $2 $1"
    status=1
  fi
}
for option in $(grep -oE -- '(^|[ ,])--?[[:alnum:]][[:alnum:]-]*' <<<"$help" | tr -d ' ,' | sort -u); do
  documented "$option" option
done
if [ "${program##*/}" = cdroms-shell ]; then
  commands=$("$program" --no-machine-drives help | sed -n 's/^  \([a-z]*\).*/\1/p')
  [ -n "$commands" ] || { echo "cdroms-shell help listed no commands"; exit 1; }
  for command in $commands; do documented "$command" command; done
fi
[ $status -eq 0 ] && echo "${page##*/}: renders cleanly and documents every option$([ "${program##*/}" = cdroms-shell ] && echo " and command")"
exit $status
