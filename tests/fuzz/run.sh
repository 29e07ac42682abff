#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from a small seed corpus.
set -euo pipefail
build=$1 seconds=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$build/fuzz-work"
rm -rf "$work"; mkdir -p "$work"
export KORVAN_FUZZ_DIR="$work"
status=0
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="$work/$name"; mkdir -p "$corpus"
  seeds="$root/tests/fuzz/seeds/$name.sh"
  [ -x "$seeds" ] && "$seeds" "$corpus"
  # libFuzzer stops itself after $seconds; a target that does not (stuck
  # outside its runs) is stopped a minute later.
  rc=0
  timeout --kill-after=10 $((seconds + 60)) "$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1 || rc=$?
  if [ $rc = 124 ] || [ $rc = 137 ]; then
    echo "TIMEOUT: fuzz target $name after $((seconds + 60)) s:" >&2; tail -40 "$work/$name.log" >&2; status=1
  elif [ $rc != 0 ]; then
    echo "fuzz target $name found a crash:" >&2; tail -40 "$work/$name.log" >&2; status=1
  else
    # The closing line names the coverage reached (edges, features, corpus).
    echo "$name: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$name.log" | tail -1)" >&2
  fi
done
exit $status
