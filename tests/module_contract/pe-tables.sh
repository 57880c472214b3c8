#!/bin/sh
# Checks a DLL's export and import tables: exactly load, root and unload leave it, and it imports
# only DLLs of the system itself, which every Windows holds: the toolkit and the compiler's
# runtime are linked in, so a host's own Qt5Core.dll or libstdc++-6.dll never meets the module.
# Usage: pe-tables.sh OBJDUMP DLL
set -eu
tables=$("$1" -p "$2")
exports=$(printf '%s\n' "$tables" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
imports=$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f | tr '\n' ' ')
echo "exported: $exports"
echo "imported: $imports"
status=0
[ "$exports" = "load root unload " ] || { echo "the export table must hold exactly load, root and unload"; status=1; }
[ -n "$imports" ] || { echo "no import table read"; status=1; }
for dll in $imports; do
  case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
    advapi32.dll | kernel32.dll | mpr.dll | msvcrt.dll | netapi32.dll | ole32.dll | shell32.dll | user32.dll | \
    userenv.dll | version.dll | winmm.dll | ws2_32.dll) ;;
    *) echo "an import that is no DLL of the system: $dll"; status=1 ;;
  esac
done
exit $status
