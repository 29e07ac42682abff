#!/usr/bin/env bash
# The page under a real installation's flood of events (see bench.mjs).
# Usage: bench/page/run.sh RESULTS_DIR   (writes RESULTS_DIR/page.json)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
node "$root/tools/Installer/ui/build.mjs" "$root/build/page/installer.html"
KORVAN_PAGE="$root/build/page/installer.html" node "$root/bench/page/bench.mjs" "$1/page.json"
