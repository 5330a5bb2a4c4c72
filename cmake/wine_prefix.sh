# Sourced by the scripts that run Windows programs under Wine (cmake/wine_run.sh, host/run_bundle.sh).
#
# quillmere_wine_prefix_ready: creates the Wine prefix $WINEPREFIX once, under a lock in case several runs
# start together, and marks it ready; later calls return at once. Fails (status 1, with the reason on standard
# error) when Wine could not set the prefix up, so that no half-made prefix is taken for a ready one.
#
# The prefix gets no Mono or Gecko (nothing here needs them, and their installers would wait for a click on a
# display), no crash dialog (a crashing program ends at once instead of waiting for a dialog nobody sees) and
# no menu builder (it would write .desktop files into the host's home folder).
quillmere_wine_prefix_ready() {
  [ -f "$WINEPREFIX/.quillmere-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/.quillmere-ready" ] && exit 0
    local wine_command=${wine:-wine} log attempt
    log=$(mktemp)
    export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
    # Wine writes .update-timestamp once the set-up has ended well, and the registry files when its server
    # ends; under load a first attempt can fail. The settings go in while the set-up's server still runs.
    for attempt in 1 2; do
      wineboot -i >"$log" 2>&1 || true
      "$wine_command" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$log" 2>&1 || true
      "$wine_command" reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f \
        >>"$log" 2>&1 || true
      wineserver -w || true
      [ -f "$WINEPREFIX/.update-timestamp" ] && grep -q '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" \
        2>/dev/null && break
    done
    if [ ! -f "$WINEPREFIX/.update-timestamp" ] || ! grep -q '"ShowCrashDialog"' "$WINEPREFIX/user.reg" 2>/dev/null; then
      echo "Wine could not set up the prefix $WINEPREFIX; the last lines of its output:" >&2
      tail -n 20 "$log" >&2
      rm -f "$log"
      exit 1
    fi
    rm -f "$log"
    touch "$WINEPREFIX/.quillmere-ready"
  ) 9>"$WINEPREFIX.lock"
}
