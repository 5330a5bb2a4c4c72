#!/usr/bin/env bash
# Runs a Windows executable under Wine for CTest. The Wine prefix lives in the build folder, so a run never
# touches the user's own prefix. With QUILLMERE_WINE_XVFB=1 the program gets a virtual X display, which tests
# that create windows need.
set -euo pipefail
exe=$1
shift
build_dir=${QUILLMERE_WINE_BUILD_DIR:-$(cd "$(dirname "$exe")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)}
export WINEPREFIX=${WINEPREFIX:-$build_dir/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if [ "${QUILLMERE_WINE_XVFB:-0}" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$wine" "$exe" "$@"
fi
exec "$wine" "$exe" "$@"
