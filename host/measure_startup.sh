#!/usr/bin/env bash
# Start to first frame under Wine: `Quillmere.exe --close-after-first-frame` from the bundle against the bare
# window program (bare_window.exe, which closes after its first paint), both timed as whole processes,
# alternating, on one virtual display and with one Wine server kept running, so both pay the same costs.
# Prints each program's median and the ratio.
#
# Usage: host/measure_startup.sh BUILD_DIR [RUNS]     (BUILD_DIR: build/windows, after building `bundle`
#                                                      and `bare_window`)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
runs=${2:-9}
export WINEPREFIX=${WINEPREFIX:-$build/run-wineprefix}
export WINEDEBUG=-all
wine=$(command -v wine64 || command -v wine)

if [ -z "${QUILLMERE_MEASURE_INNER:-}" ]; then
  export QUILLMERE_MEASURE_INNER=1
  exec xvfb-run -a "$here/host/measure_startup.sh" "$build" "$runs"
fi

# The prefix and a persistent Wine server first, so that no run pays for their start.
"$here/cmake/wine_run.sh" "$build/bin/bare_window.exe" >/dev/null 2>&1 || true
wineserver -p || true
trap 'wineserver -k || true' EXIT

quillmere=()
bare=()
for _ in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  (cd "$build/bundle" && "$wine" Quillmere.exe --close-after-first-frame >/dev/null 2>&1)
  quillmere+=("$(( $(date +%s%N) - start ))")
  start=$(date +%s%N)
  "$wine" "$build/bin/bare_window.exe" >/dev/null 2>&1
  bare+=("$(( $(date +%s%N) - start ))")
done

python3 - "${#quillmere[@]}" "${quillmere[@]}" "${bare[@]}" <<'PY'
import statistics, sys
n = int(sys.argv[1])
quillmere = [int(v) / 1e9 for v in sys.argv[2:2 + n]]
bare = [int(v) / 1e9 for v in sys.argv[2 + n:]]
q, b = statistics.median(quillmere), statistics.median(bare)
print(f'runs: {n}')
print(f'Quillmere.exe --close-after-first-frame: median {q * 1000:.0f} ms')
print(f'bare window, closed after its first paint: median {b * 1000:.0f} ms')
print(f'ratio: {q / b:.2f}')
PY
