#!/usr/bin/env bash
# Runs Quillmere from a bundle folder under Wine, with that folder as the working folder (the engine finds
# data\ there, and the app core reads halden-services-desktop.json from there).
#
# Usage: host/run_bundle.sh BUNDLE_DIR [UI-code arguments...]
# Env:   WINEPREFIX             the Wine prefix (default: BUNDLE_DIR/../run-wineprefix, created on first use)
#        QUILLMERE_SCREENSHOT   where the screenshot goes when there is no display
#                               (default: BUNDLE_DIR/../quillmere-screenshot.png)
#        QUILLMERE_WINE_LOG     where Wine's error output is kept as well (default: BUNDLE_DIR/../quillmere-wine.log)
#        QUILLMERE_WINDOW_WAIT  seconds to wait for the window on the virtual display (default 180)
#
# Every file of the bundle is checked first; each missing one is named. With a display, Quillmere runs on it
# until its window is closed. Without one it runs on a virtual display: once the window has shown itself
# (after its first frame) the script saves a screenshot of the screen, prints "screenshot: PATH" and closes the
# window the way a person would (WM_CLOSE). When no window shows, it says how long it waited, Wine's exit code
# and the last lines of Wine's error output.
#
# Exit codes: Quillmere's own (0 after a normal close, 1 when its window or the engine's view cannot be made;
# any other is Wine's for a process that ended abnormally, e.g. 53 for a library that cannot be found, 5 for
# an access violation), or one of this script's:
#   80  no bundle folder given, or it does not exist
#   81  the bundle lacks a file (each missing one is named)
#   82  Wine could not set up the prefix
#   83  the virtual display (Xvfb) did not start
#   84  no window showed within QUILLMERE_WINDOW_WAIT seconds while Quillmere kept running; it was ended
#   85  the window did not close within 30 seconds of being asked to; Quillmere was ended
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
self="$here/host/$(basename "$0")"
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "run_bundle: no bundle folder${1:+ at $1} (usage: host/run_bundle.sh BUNDLE_DIR [UI-code arguments...])" >&2
  exit 80
fi
bundle=$(cd "$1" && pwd)
shift

# The bundle's layout, as host/CMakeLists.txt puts it together. Without a plugin library Wine's loader ends
# the process before any of Quillmere's code runs, and says nothing under WINEDEBUG=-all.
if [ "${QUILLMERE_RUN_INNER:-0}" != 1 ]; then
  missing=0
  for file in Quillmere.exe weft_windows.dll file_selector_windows_plugin.dll secure_storage_windows_plugin.dll \
              record_windows_plugin.dll url_launcher_windows_plugin.dll data/app.so data/icudtl.dat; do
    [ -f "$bundle/$file" ] && continue
    echo "run_bundle: the bundle $bundle lacks ${file//\//\\}" >&2
    missing=1
  done
  if [ ! -d "$bundle/data/weft_assets" ]; then
    echo "run_bundle: the bundle $bundle lacks the folder data\\weft_assets" >&2
    missing=1
  fi
  [ "$missing" = 0 ] || exit 81
fi

export WINEPREFIX=${WINEPREFIX:-$(dirname "$bundle")/run-wineprefix}
# Wine's own chatter off, but not its diagnostics for users (a window that Wine cannot give says why).
export WINEDEBUG=${WINEDEBUG:--all,err+winediag}
# Nothing of Quillmere needs Mono or Gecko, whose installers would wait for a click.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
cd "$bundle"

# shellcheck source=../cmake/wine_prefix.sh
. "$here/cmake/wine_prefix.sh"
# shellcheck source=../cmake/virtual_display.sh
. "$here/cmake/virtual_display.sh"
# The prefix is made on the display that Quillmere will use: Wine's desktop binds a prefix to the display of
# the program that starts it, and one started during the set-up without a display would leave none.
prefix_ready() {
  quillmere_wine_prefix_ready && return 0
  echo "run_bundle: Wine could not set up the prefix $WINEPREFIX" >&2
  exit 82
}

if [ "${QUILLMERE_RUN_INNER:-0}" != 1 ] && [ -n "${DISPLAY:-}" ]; then
  prefix_ready
  exec "$wine" "$bundle/Quillmere.exe" "$@"
fi

if [ "${QUILLMERE_RUN_INNER:-0}" != 1 ]; then
  export QUILLMERE_SCREENSHOT=${QUILLMERE_SCREENSHOT:-$(dirname "$bundle")/quillmere-screenshot.png}
  export QUILLMERE_WINE_LOG=${QUILLMERE_WINE_LOG:-$(dirname "$bundle")/quillmere-wine.log}
  export QUILLMERE_RUN_INNER=1
  # A virtual display of this run's own, gone with it.
  display_file=$(mktemp)
  if ! quillmere_start_virtual_display 1600x900x24 "$display_file"; then
    rm -f "$display_file"
    echo "run_bundle: the virtual display (Xvfb) did not start" >&2
    exit 83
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

# On the virtual display. Wine's error output goes to the terminal as always, and to the log for the summary
# below.
prefix_ready
: >"$QUILLMERE_WINE_LOG"
# Seconds since `started`, to a tenth.
elapsed() {
  local tenths=$(( ($(date +%s%N) - started) / 100000000 ))
  echo "$((tenths / 10)).$((tenths % 10))"
}
wait_limit=${QUILLMERE_WINDOW_WAIT:-180}
for attempt in 1 2; do
  "$wine" "$bundle/Quillmere.exe" "$@" 2> >(tee -a "$QUILLMERE_WINE_LOG" >&2) &
  quillmere=$!
  started=$(date +%s%N)
  # The window is mapped only when Quillmere shows it, which is after the engine's first frame. The bound is
  # time, not a count of tries: on a loaded machine each try takes longer, and a fresh prefix's first start
  # (fonts, registry) takes many seconds.
  shown=0
  ended=0
  status=0
  while [ "$(( ($(date +%s%N) - started) / 1000000000 ))" -lt "$wait_limit" ]; do
    if xdotool search --onlyvisible --name '^Quillmere$' >/dev/null 2>&1; then
      shown=1
      break
    fi
    if ! kill -0 "$quillmere" 2>/dev/null; then
      ended=1
      wait "$quillmere" || status=$?
      break
    fi
    sleep 0.1
  done
  [ "$ended" = 1 ] && [ "$status" != 0 ] && [ "$attempt" = 1 ] || break
  # Wine had no window to give (its desktop found no usable display: "no driver could be loaded"). That
  # happens before any of the UI code runs, so nothing was done yet: the prefix's Wine processes start
  # afresh on this display and Quillmere is tried once more.
  sleep 0.2
  grep -q '^Quillmere: the main window cannot be opened' "$QUILLMERE_WINE_LOG" &&
    ! grep -q '^Quillmere: the UI code' "$QUILLMERE_WINE_LOG" || break
  echo "run_bundle: Quillmere could not open its window (exit code $status after $(elapsed) s);" \
       "starting Wine afresh and trying once more" >&2
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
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
elif [ "$ended" = 1 ] && [ "$status" = 0 ]; then
  # A window closed by Quillmere itself (--close-after-first-frame) may go before it is seen; that is no fault.
  echo "run_bundle: Quillmere closed before its window was seen; no screenshot" >&2
else
  if [ "$ended" = 1 ]; then
    echo "run_bundle: Quillmere showed no window: it ended after $(elapsed) s with exit code $status" >&2
  else
    echo "run_bundle: Quillmere showed no window within $(elapsed) s and is still running; ending it" >&2
  fi
  sleep 0.2  # the rest of Wine's error output
  if [ -s "$QUILLMERE_WINE_LOG" ]; then
    echo "run_bundle: the last lines of Wine's error output ($QUILLMERE_WINE_LOG):" >&2
    tail -n 15 "$QUILLMERE_WINE_LOG" | sed 's/^/  /' >&2
  else
    echo "run_bundle: Wine wrote no error output (WINEDEBUG=$WINEDEBUG; try WINEDEBUG=err+all)" >&2
  fi
fi
if [ "$ended" = 1 ]; then
  wineserver -k >/dev/null 2>&1 || true
  exit "$status"
fi
if [ "$shown" = 0 ]; then
  "$wine" taskkill /F /IM Quillmere.exe >/dev/null 2>&1 || kill "$quillmere" 2>/dev/null || true
  wait "$quillmere" || true
  wineserver -k >/dev/null 2>&1 || true
  exit 84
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
  exit 85
fi
wait "$quillmere" || status=$?
# Wine's desktop binds the prefix to this display, which goes away with this script.
wineserver -k >/dev/null 2>&1 || true
exit "$status"
