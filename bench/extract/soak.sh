#!/usr/bin/env bash
# Soak run, by hand (not CI, not scripts/bench): entries and archives past
# 4 GiB through extractZipToFolder, natively and as the Windows build under
# Wine, each output checked (sizes, CRC-32) and the peak memory printed.
# Needs ~25 GiB free under build/. Usage: bench/extract/soak.sh [native|wine|both]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/common.sh"
which=${1:-both}
native=${KORVAN_EXTRACT_BENCH:-$build/linux-release/bench/extract_bench}
windows=${KORVAN_EXTRACT_BENCH_EXE:-$build/windows/bench/extract_bench.exe}
cache=$build/bench/extract-soak
python3 "$here/soak.py" make "$cache"
out=$cache/out
trap 'rm -rf "$out"; wine_stop' EXIT

run() {  # label command...
  local label=$1; shift
  rm -rf "$out"; mkdir -p "$out"
  /usr/bin/time -f "  $label: %e s, peak RSS %M KiB" "$@"
}
# The big archive once more behind 1 MiB of other bytes, read in place as a
# window (as an offline package's archive is): offsets past 4 GiB inside it.
behind=$cache/big-archive-behind.bin
if [ ! -f "$behind" ] || [ "$cache/big-archive.zip" -nt "$behind" ]; then
  { head -c 1048576 /dev/zero | tr '\0' 'K'; cat "$cache/big-archive.zip"; } > "$behind.tmp"
  mv "$behind.tmp" "$behind"
fi

for zip in huge-entry.zip big-archive.zip big-archive-behind.bin; do
  at=(); archive=$zip
  [ "$zip" = big-archive-behind.bin ] && at=(--at 1048576) archive=big-archive.zip
  echo "$zip ($(stat -c %s "$cache/$zip") bytes${at:+, the archive at 1 MiB})"
  if [ "$which" != wine ]; then
    run "native" "$native" "${at[@]}" "$cache/$zip" "$out"
    python3 "$here/soak.py" check "$cache/$archive" "$out"
  fi
  if [ "$which" != native ]; then
    wine_setup "$build/bench/wineprefix-extract" "$build/bench/wine-home"
    wine_boot
    run "Wine" "$wine" "$windows" "${at[@]}" "Z:${cache//\//\\}\\$zip" "Z:${out//\//\\}"
    python3 "$here/soak.py" check "$cache/$archive" "$out"
  fi
done
