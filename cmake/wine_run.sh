#!/usr/bin/env bash
# Runs a Windows executable under Wine for CTest. The Wine prefix lives in the build folder, so a run never
# touches the user's own prefix; the first run creates it (under a lock, since CTest may start several tests
# at once).
#
# Without an X display, every program of the prefix shares one virtual display (Xvfb) that the first run
# starts and later runs reuse: Wine's desktop process binds to the display of whichever program starts it, so
# programs of one prefix on different displays (or on none) cannot all create windows. The display's number
# and process id are kept in the build folder; scripts/test stops it after the run.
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

# shellcheck source=wine_prefix.sh
. "$(dirname "$0")/wine_prefix.sh"
# shellcheck source=virtual_display.sh
. "$(dirname "$0")/virtual_display.sh"
quillmere_wine_prefix_ready

if [ -z "${DISPLAY:-}" ]; then
  display_file=$build_dir/wine-display
  (
    flock 9
    pid=$(sed -n 2p "$display_file" 2>/dev/null || true)
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then
      quillmere_start_virtual_display 1920x1200x24 "$display_file"
    fi
  ) 9>"$build_dir/wine-display.lock"
  DISPLAY=:$(head -n 1 "$display_file")
  export DISPLAY
fi
# A Windows program that dies of a stack overflow can leave Wine with exit status 0, so a test program is
# only taken as passed when GoogleTest said so: its output is kept and its last summary line checked.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
set +e
"$wine" "$exe" "$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
set -e
if [ "$status" = 0 ] && grep -q '^\[==========\] Running' "$output" && ! grep -Eq '^\[  (PASSED|FAILED)  \]' "$output"; then
  echo "wine_run.sh: the test program ended without GoogleTest's summary (crashed?)" >&2
  exit 1
fi
exit "$status"
