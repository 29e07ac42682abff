#!/usr/bin/env bash
# The streaming online install against today's flow and curl (measure.py),
# from Debian's nginx on loopback over HTTP, paced by limit_rate; natively
# and, built for Windows, under Wine. Then a repair after 1 % of the entries
# changed, and an install through a relay that cuts every 100 MiB.
# Usage: run.sh RESULTS_FOLDER (writes stream.json there).
# Knobs: KORVAN_BENCH_ROUNDS (3), KORVAN_BENCH_WARMUP (1),
#        KORVAN_BENCH_ARCHIVES (big,small), KORVAN_BENCH_RATES (100m,400m),
#        KORVAN_BENCH_WINE_RATES (100m,400m), KORVAN_BENCH_NO_WINE=1,
#        KORVAN_BENCH_CUT_MIB (100), KORVAN_PACK (korvan-pack, to seal),
#        KORVAN_STREAM_BENCH / KORVAN_STREAM_BENCH_EXE (other builds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/common.sh"
source "$root/bench/lib/bench_start.sh" stream "$@"
work=$build/bench/stream
mkdir -p "$work"

# Shortcuts land inside the bench folder.
export HOME="$work/home" XDG_DESKTOP_DIR="$work/home/Desktop" XDG_DATA_HOME="$work/home/share"
mkdir -p "$XDG_DESKTOP_DIR" "$XDG_DATA_HOME"

bench_wine_start
args=()
[ "$use_wine" = 0 ] || args+=(--windows "$windows" --wine "$wine" --wine-rates "${KORVAN_BENCH_WINE_RATES:-100m,400m}")
# With korvan-pack, each archive is sealed too and its install measured.
pack=${KORVAN_PACK:-$build/linux-release/tools/Packager/korvan-pack}
[ ! -x "$pack" ] || args+=(--pack "$pack")
cleanup() { bench_wine_stop; }
trap cleanup EXIT

python3 "$here/measure.py" --native "$native" "${args[@]}" \
  --serve "$root/tests/support/nginx/serve.sh" --cache "$cache" --work "$work" \
  --rounds "${KORVAN_BENCH_ROUNDS:-3}" --warmup "${KORVAN_BENCH_WARMUP:-1}" \
  --archives "${KORVAN_BENCH_ARCHIVES:-big,small}" --rates "${KORVAN_BENCH_RATES:-100m,400m}" \
  --cut-mib "${KORVAN_BENCH_CUT_MIB:-100}" --json "$results/stream.json"
