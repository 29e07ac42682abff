#!/usr/bin/env bash
# Soak run, by hand (not CI, not scripts/bench): entries and archives past
# 4 GiB through extractZipToFolder, natively and as the Windows build under
# Wine, each output checked (sizes, CRC-32) and the peak memory printed.
# Needs ~20 GiB free under build/. Usage: bench/extract/soak.sh [native|wine|both]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/common.sh"
# Debian installs the server beside the loader, not on PATH.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
which=${1:-both}
native=${KORVAN_EXTRACT_BENCH:-$build/linux-release/bench/extract_bench}
windows=${KORVAN_EXTRACT_BENCH_EXE:-$build/windows/bench/extract_bench.exe}
cache=$build/bench/extract-soak
python3 "$here/soak.py" make "$cache"
out=$cache/out
trap 'rm -rf "$out"; [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k >/dev/null 2>&1 || true' EXIT

run() {  # label command...
  local label=$1; shift
  rm -rf "$out"; mkdir -p "$out"
  /usr/bin/time -f "  $label: %e s, peak RSS %M KiB" "$@"
}
for zip in huge-entry.zip big-archive.zip; do
  echo "$zip ($(stat -c %s "$cache/$zip") bytes)"
  if [ "$which" != wine ]; then
    run "native" "$native" "$cache/$zip" "$out"
    python3 "$here/soak.py" check "$cache/$zip" "$out"
  fi
  if [ "$which" != native ]; then
    export WINEPREFIX="$build/bench/wineprefix-extract" WINEDEBUG=-all WINEARCH=win64
    export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
    [ -f "$WINEPREFIX/system.reg" ] || { mkdir -p "$WINEPREFIX"; /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true; }
    run "Wine" /usr/lib/wine/wine64 "$windows" "Z:${cache//\//\\}\\$zip" "Z:${out//\//\\}"
    python3 "$here/soak.py" check "$cache/$zip" "$out"
  fi
done
