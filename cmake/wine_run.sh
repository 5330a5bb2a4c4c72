#!/usr/bin/env bash
# Runs a Windows executable under Wine for CTest. The Wine prefix lives in the build folder, so a run never
# touches the user's own prefix; the first run creates it (under a lock, since CTest may start several tests
# at once). With QUILLMERE_WINE_XVFB=1 the program gets a virtual X display, which tests that create windows
# need; QUILLMERE_WINE_XVFB_SCREEN (for example 2560x1600x24) gives that display another screen size than
# xvfb-run's default.
set -euo pipefail
exe=$1
shift
find_build_dir() {
  local dir
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ ! -f "$dir/CMakeCache.txt" ] && [ "$dir" != / ]; do dir=$(dirname "$dir"); done
  echo "$dir"
}
build_dir=${QUILLMERE_WINE_BUILD_DIR:-$(find_build_dir "$exe")}
export WINEPREFIX=${WINEPREFIX:-$build_dir/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

if [ ! -f "$WINEPREFIX/.quillmere-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.quillmere-ready" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
      touch "$WINEPREFIX/.quillmere-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

if [ "${QUILLMERE_WINE_XVFB:-0}" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  xvfb_args=(-a)
  [ -z "${QUILLMERE_WINE_XVFB_SCREEN:-}" ] || xvfb_args+=(-s "-screen 0 $QUILLMERE_WINE_XVFB_SCREEN")
  exec xvfb-run "${xvfb_args[@]}" "$wine" "$exe" "$@"
fi
exec "$wine" "$exe" "$@"
