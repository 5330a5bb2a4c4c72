# Sourced by the scripts that run Windows programs under Wine (cmake/wine_run.sh, host/run_bundle.sh).
#
# quillmere_wine_prefix_ready: creates the Wine prefix $WINEPREFIX once, under a lock in case several runs
# start together, and marks it ready; later calls return at once.
quillmere_wine_prefix_ready() {
  [ -f "$WINEPREFIX/.quillmere-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.quillmere-ready" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
      touch "$WINEPREFIX/.quillmere-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}
