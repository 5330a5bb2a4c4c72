#!/bin/sh
# Checks the tables of the built app.so: it exports exactly WeftUiCodeMain and imports nothing but the system's
# KERNEL32.dll and msvcrt.dll, so that it loads with no other DLL beside it (the runtime is linked statically)
# and carries nothing that imports more (the app core, the engine library).
# Usage: check_app_so.sh OBJDUMP APP_SO
set -eu
objdump=$1
library=$2
tables=$("$objdump" -p "$library")
imports=$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
exports=$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] \([A-Za-z_][A-Za-z0-9_@]*\)$/\1/p' | tr '\n' ' ')
status=0
if [ "$exports" != "WeftUiCodeMain " ]; then
  echo "app.so exports: $exports(expected exactly WeftUiCodeMain)"
  status=1
fi
if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
  echo "app.so imports: $imports(expected KERNEL32.dll msvcrt.dll)"
  status=1
fi
[ "$status" -eq 0 ] && echo "app.so: exports WeftUiCodeMain, imports KERNEL32.dll msvcrt.dll"
exit "$status"
