#!/usr/bin/env bash
# Extraction benchmark (measure.py): extractZipToFolder natively and, built
# for Windows, under Wine, against unzip, 7z and bsdtar, on tmpfs and on disk.
# Usage: run.sh RESULTS_FOLDER (writes extract.json there).
# Against today's build too (KORVAN_BENCH_BASELINE below), natively, on one
# core (taskset -c 0) and under Wine.
# Knobs: KORVAN_BENCH_ROUNDS (7), KORVAN_BENCH_WARMUP (1),
#        KORVAN_BENCH_ARCHIVES (big,small), KORVAN_BENCH_NO_WINE=1,
#        KORVAN_EXTRACT_BENCH / KORVAN_EXTRACT_BENCH_EXE (other builds),
#        KORVAN_BENCH_BASELINE (a commit, or none).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/common.sh"
source "$root/bench/lib/bench_start.sh" extract "$@"

tmpfs=/dev/shm/korvan-bench-extract-$$
disk=$build/bench/extract-out-$$
bench_wine_start
args=()
cleanup() { bench_wine_stop; rm -rf "$tmpfs" "$disk"; }
[ "$use_wine" = 0 ] || args+=(--windows "$windows" --wine "$wine")
trap cleanup EXIT

# Today's build to compare against, made here from KORVAN_BENCH_BASELINE (a
# commit; by default where this branch left main), in a folder of its own.
# KORVAN_BENCH_BASELINE=none runs without it.
ref=${KORVAN_BENCH_BASELINE:-$(git -C "$root" merge-base HEAD main 2>/dev/null || true)}
if [ -n "$ref" ] && [ "$ref" != none ]; then
  commit=$(git -C "$root" rev-parse "$ref^{commit}")
  base="$build/bench/baseline-${commit:0:7}"
  if [ ! -x "$base/build/linux-release/bench/extract_bench" ] ||
     { [ -z "${KORVAN_BENCH_NO_WINE:-}" ] && [ ! -f "$base/build/windows/bench/extract_bench.exe" ]; }; then
    log "building today's extract_bench at ${commit:0:7}"
    [ -d "$base" ] || { git -C "$root" worktree prune; git -C "$root" worktree add --detach "$base" "$commit" >/dev/null; }
    (cd "$base" && cmake --preset linux-release -DKORVAN_TESTS=OFF >configure.log 2>&1 &&
      cmake --build build/linux-release --target extract_bench -j "$jobs" >build.log 2>&1) || exit 1
    if [ -z "${KORVAN_BENCH_NO_WINE:-}" ]; then
      (cd "$base" && cmake --preset windows -DKORVAN_TESTS=OFF >>configure.log 2>&1 &&
        cmake --build build/windows --target extract_bench -j "$jobs" >>build.log 2>&1) || exit 1
    fi
  fi
  args+=(--baseline-native "$base/build/linux-release/bench/extract_bench")
  [ -f "$base/build/windows/bench/extract_bench.exe" ] &&
    args+=(--baseline-windows "$base/build/windows/bench/extract_bench.exe")
fi

python3 "$here/measure.py" --cache "$cache" --native "$native" "${args[@]}" \
  --target "tmpfs=$tmpfs" --target "disk=$disk" \
  --rounds "${KORVAN_BENCH_ROUNDS:-7}" --warmup "${KORVAN_BENCH_WARMUP:-1}" \
  --archives "${KORVAN_BENCH_ARCHIVES:-big,small}" --json "$results/extract.json"
