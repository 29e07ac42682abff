#!/usr/bin/env bash
# Offline install under Wine, before and after the archive was read in place:
#   before:         the build of $baseline_commit: copy_bench.exe copies the
#                   embedded archive out, then extract_bench.exe extracts it
#   after:          extract_bench.exe --package, default options
#   after, no pool: the same with --workers 1
#   today:          extract_bench.exe --package of today's build, when
#                   bench/extract/run.sh built it (KORVAN_BENCH_BASELINE)
# for the 20,000-file archive and the ~600 MiB one, onto disk. Then, natively
# on tmpfs, a model of a costly close (a fixed sleep before each close) with
# and without the writer threads.
# Usage: run.sh RESULTS_FOLDER (writes wine-offline.json there).
# Knobs: KORVAN_BENCH_ROUNDS (5), KORVAN_BENCH_WARMUP (1),
#        KORVAN_BENCH_MODEL_ROUNDS (3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/common.sh"
results=${1:?usage: run.sh RESULTS_FOLDER}
mkdir -p "$results"

# The last build that copied the embedded archive out before extracting it.
baseline_commit=7f2bdd001119bfbdcf13f0e59d0a6d51a19847ca
baseline="$build/bench/baseline-${baseline_commit:0:7}"
old="$baseline/build/windows/bench"
if [ ! -f "$old/copy_bench.exe" ] || [ ! -f "$old/extract_bench.exe" ]; then
  log "building the baseline ${baseline_commit:0:7} (windows: copy_bench, extract_bench)"
  if [ ! -d "$baseline" ]; then
    git -C "$root" worktree prune  # a worktree whose folder went with an earlier build tree
    git -C "$root" worktree add --detach "$baseline" "$baseline_commit" >/dev/null
  fi
  # Its own build tree; the dependencies are the ones scripts/bootstrap installed.
  (cd "$baseline" &&
    cmake --preset windows -DKORVAN_TESTS=OFF >"$baseline/configure.log" 2>&1 &&
    cmake --build build/windows --target copy_bench extract_bench -j "$jobs" >"$baseline/build.log" 2>&1) \
    || { tail -40 "$baseline/configure.log" "$baseline/build.log" >&2 2>/dev/null; exit 1; }
fi

new="$build/windows/bench/extract_bench.exe"
native="$build/linux-release/bench/extract_bench"
pack="$build/linux-release/tools/Packager/korvan-pack"
archives="$build/bench/extract-cache-v1"
data="$build/bench/wine-offline"
python3 "$root/bench/extract/make_archives.py" "$archives"
mkdir -p "$data"
stub="$build/windows/tools/Installer/KorvanSetup.exe"
[ -f "$stub" ] || stub="$root/README.md"  # any bytes serve as a stub here
for a in big small; do
  pkg="$data/$a-offline.exe"
  if [ ! -f "$pkg" ] || [ "$archives/$a.zip" -nt "$pkg" ] || [ "$stub" -nt "$pkg" ]; then
    "$pack" offline --stub "$stub" --zip "$archives/$a.zip" -o "$pkg" >/dev/null
  fi
done

today=()
ref=${KORVAN_BENCH_BASELINE:-$(git -C "$root" merge-base HEAD main 2>/dev/null || true)}
if [ -n "$ref" ] && [ "$ref" != none ]; then
  commit=$(git -C "$root" rev-parse "$ref^{commit}")
  exe="$build/bench/baseline-${commit:0:7}/build/windows/bench/extract_bench.exe"
  [ -f "$exe" ] && today=(--today "$exe")
fi

model="/dev/shm/korvan-bench-close-$$"
wine_setup "$build/bench/wineprefix-offline" "$build/bench/wine-home"
wine_boot
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$data/out" "$data/copy.zip" "$model"' EXIT

python3 "$here/measure.py" --wine "$wine" --old "$old" --new "$new" --native "$native" \
  --archives "$archives" --data "$data" --model-folder "$model" \
  --rounds "${KORVAN_BENCH_ROUNDS:-5}" --warmup "${KORVAN_BENCH_WARMUP:-1}" \
  --model-rounds "${KORVAN_BENCH_MODEL_ROUNDS:-3}" \
  --baseline "$baseline_commit" --json "$results/wine-offline.json" "${today[@]}"
