#!/bin/sh
# Checks a DLL's export and import tables: exactly load, root and unload leave it, and it imports
# only the system's DLLs, the toolkit's and the compiler's runtime.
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
for dll in $imports; do
  case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | qt5core.dll | libstdc++-6.dll | libgcc_s_dw2-1.dll | libwinpthread-1.dll) ;;
    *) echo "unexpected import: $dll"; status=1 ;;
  esac
done
exit $status
