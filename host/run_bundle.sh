#!/usr/bin/env bash
# Runs Quillmere from a bundle folder under Wine, with that folder as the working folder (the engine finds
# data\ there, and the app core reads halden-services-desktop.json from there).
#
# Usage: host/run_bundle.sh BUNDLE_DIR [UI-code arguments...]
# Env:   WINEPREFIX             the Wine prefix (default: BUNDLE_DIR/../run-wineprefix, created on first use)
#        QUILLMERE_SCREENSHOT   where the screenshot goes when there is no display
#                               (default: BUNDLE_DIR/../quillmere-screenshot.png)
#
# With a display, Quillmere runs on it until its window is closed. Without one it runs on a virtual display:
# once the window has shown itself (after its first frame) the script saves a screenshot of the screen, prints
# "screenshot: PATH" and closes the window the way a person would (WM_CLOSE). Exits with Quillmere's exit code.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
self="$here/host/$(basename "$0")"
bundle=$(cd "$1" && pwd)
shift
export WINEPREFIX=${WINEPREFIX:-$(dirname "$bundle")/run-wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
cd "$bundle"

# shellcheck source=../cmake/wine_prefix.sh
. "$here/cmake/wine_prefix.sh"
# shellcheck source=../cmake/virtual_display.sh
. "$here/cmake/virtual_display.sh"
quillmere_wine_prefix_ready

if [ "${QUILLMERE_RUN_INNER:-0}" != 1 ] && [ -n "${DISPLAY:-}" ]; then
  exec "$wine" "$bundle/Quillmere.exe" "$@"
fi

if [ "${QUILLMERE_RUN_INNER:-0}" != 1 ]; then
  export QUILLMERE_SCREENSHOT=${QUILLMERE_SCREENSHOT:-$(dirname "$bundle")/quillmere-screenshot.png}
  export QUILLMERE_RUN_INNER=1
  # A virtual display of this run's own, gone with it.
  display_file=$(mktemp)
  if ! quillmere_start_virtual_display 1600x900x24 "$display_file"; then
    rm -f "$display_file"
    echo "run_bundle: the virtual display (Xvfb) did not start" >&2
    exit 1
  fi
  DISPLAY=:$(head -n 1 "$display_file")
  xvfb_pid=$(sed -n 2p "$display_file")
  rm -f "$display_file"
  export DISPLAY
  status=0
  "$self" "$bundle" "$@" || status=$?
  kill "$xvfb_pid" 2>/dev/null || true
  exit "$status"
fi

# On the virtual display.
"$wine" "$bundle/Quillmere.exe" "$@" &
quillmere=$!

# The window is mapped only when Quillmere shows it, which is after the engine's first frame.
shown=0
for _ in $(seq 1 600); do
  if xdotool search --onlyvisible --name '^Quillmere$' >/dev/null 2>&1; then
    shown=1
    break
  fi
  kill -0 "$quillmere" 2>/dev/null || break
  sleep 0.1
done

if [ "$shown" = 1 ]; then
  # Let the frame reach the screen before taking it.
  sleep 1
  rm -f "$QUILLMERE_SCREENSHOT"
  if import -window root "$QUILLMERE_SCREENSHOT"; then
    echo "screenshot: $QUILLMERE_SCREENSHOT"
  else
    echo "run_bundle: the screenshot failed" >&2
  fi
  # Asks the window to close (WM_CLOSE), as its close box does; Quillmere then exits by itself.
  "$wine" taskkill /IM Quillmere.exe >/dev/null 2>&1 || true
else
  echo "run_bundle: Quillmere showed no window" >&2
fi

# A window that does not close is ended after a while, as a failure.
for _ in $(seq 1 300); do
  kill -0 "$quillmere" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$quillmere" 2>/dev/null; then
  echo "run_bundle: Quillmere did not close; ending it" >&2
  "$wine" taskkill /F /IM Quillmere.exe >/dev/null 2>&1 || kill "$quillmere" 2>/dev/null || true
  wait "$quillmere" || true
  wineserver -k >/dev/null 2>&1 || true
  exit 1
fi
status=0
wait "$quillmere" || status=$?
# Wine's desktop binds the prefix to this display, which goes away with this script.
wineserver -k >/dev/null 2>&1 || true
exit "$status"
