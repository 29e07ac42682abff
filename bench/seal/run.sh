#!/usr/bin/env bash
# korvan-pack seal of the big benchmark archive (600 MiB, 2,000 files)
# against sha256sum of the same files extracted: sealing inflates and hashes
# every entry and rewrites the directory, sha256sum only hashes.
# Usage: run.sh RESULTS_FOLDER (writes seal.json there).
# Knobs: KORVAN_BENCH_ROUNDS (5), KORVAN_BENCH_WARMUP (1), KORVAN_PACK (another build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/common.sh"
results=${1:?usage: run.sh RESULTS_FOLDER}
mkdir -p "$results"
pack=${KORVAN_PACK:-$build/linux-release/tools/Packager/korvan-pack}
cache=$build/bench/extract-cache-v1
python3 "$here/../extract/make_archives.py" "$cache"
# Outputs on tmpfs: the disk would be measured, not the programs.
work=/dev/shm/korvan-bench-seal-$$
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
unzip -q "$cache/big.zip" -d "$work/files"
python3 "$here/measure.py" "$results" "$pack" "$cache/big.zip" "$work" \
  "${KORVAN_BENCH_ROUNDS:-5}" "${KORVAN_BENCH_WARMUP:-1}"
