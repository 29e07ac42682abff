#!/usr/bin/env bash
# The online install over a simulated player's link: link_proxy (a round
# trip, pacing per connection and in total) in front of nginx on loopback;
# the streamed install natively and, built for Windows, under Wine, next to
# curl through the same link (measure.py). First a check of the proxy's
# own accuracy.
# Usage: run.sh RESULTS_FOLDER (writes link.json there).
# Knobs: KORVAN_BENCH_ROUNDS (3), KORVAN_BENCH_WARMUP (1), KORVAN_BENCH_NO_WINE=1,
#        KORVAN_BENCH_LINK_ROWS (check,capped,uncapped,repair,limited,wine),
#        KORVAN_BENCH_LINK_MIB (100: the size of the link rows' archive),
#        KORVAN_STREAM_BENCH / KORVAN_STREAM_BENCH_EXE (other builds),
#        KORVAN_LINK_PROXY (another proxy build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/common.sh"
# The installer measured is the stream benchmark's program.
source "$root/bench/lib/bench_start.sh" stream "$@"
bench_name=link
work=$build/bench/link
mkdir -p "$work"
proxy=${KORVAN_LINK_PROXY:-$build/linux-release/bench/link_proxy}

# Shortcuts land inside the bench folder.
export HOME="$work/home" XDG_DESKTOP_DIR="$work/home/Desktop" XDG_DATA_HOME="$work/home/share"
mkdir -p "$XDG_DESKTOP_DIR" "$XDG_DATA_HOME"

bench_wine_start
args=()
[ "$use_wine" = 0 ] || args+=(--windows "$windows" --wine "$wine")
cleanup() { bench_wine_stop; }
trap cleanup EXIT

python3 "$here/measure.py" --proxy "$proxy" --native "$native" "${args[@]}" \
  --serve "$root/tests/support/nginx/serve.sh" --cache "$cache" --work "$work" \
  --rounds "${KORVAN_BENCH_ROUNDS:-3}" --warmup "${KORVAN_BENCH_WARMUP:-1}" \
  --rows "${KORVAN_BENCH_LINK_ROWS:-check,capped,uncapped,repair,limited,wine}" \
  --link-mib "${KORVAN_BENCH_LINK_MIB:-100}" --json "$results/link.json"
