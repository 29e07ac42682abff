#!/usr/bin/env bash
# Whole installations (job, reports drained and serialised as the window
# would) against what they are made of and against the usual tools:
#   offline: install (the archive read in place) vs bare extraction of the
#            same archive vs unzip (the flow that copied the archive out
#            first is measured by wine-offline against its own build)
#   online:  install vs (curl download + unzip), from a loopback server
# for a ~600 MiB / 2,000-file archive and a 20,000-file archive; peak memory
# and the report queue's high-water mark with a slow UI.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
results=$1
bin="$build/linux-release"
data="$build/bench/install"
archives="$build/bench/extract-cache-v1"
mkdir -p "$data"
python3 "$root/bench/extract/make_archives.py" "$archives" >/dev/null
stub="$build/windows/tools/Installer/KorvanSetup.exe"
[ -f "$stub" ] || stub="$root/README.md"  # any bytes serve as a stub here

port=$((20000 + RANDOM % 20000))
(cd "$archives" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

for a in big small; do
  "$bin/tools/Packager/korvan-pack" offline --stub "$stub" --zip "$archives/$a.zip" -o "$data/$a-offline.exe" 2>/dev/null >/dev/null
  "$bin/tools/Packager/korvan-pack" online --stub "$stub" --main-url "http://127.0.0.1:$port/$a.zip" \
    --main-zip "$archives/$a.zip" -o "$data/$a-online.exe" >/dev/null
done

# Shortcuts and temporary archives stay inside the bench folder.
export HOME="$data/home" XDG_DESKTOP_DIR="$data/home/Desktop" XDG_DATA_HOME="$data/home/share" TMPDIR="$data/tmp"
mkdir -p "$XDG_DESKTOP_DIR" "$XDG_DATA_HOME" "$TMPDIR"

cd "$root"
python3 - "$results" "$bin" "$data" "$archives" "$port" <<'PY'
import os, subprocess, sys
sys.path.insert(0, "bench/lib")
import harness
results, bin_, data, archives, port = sys.argv[1:]
bench = f"{bin_}/bench/install_bench"
out = f"{data}/out"
# sync: each run starts with no dirty pages, so none pays for an earlier
# run's writeback.
clean = f"rm -rf {out} {data}/tmp/* {data}/dl.zip && sync"
figures = {}
rounds = int(os.environ.get("KORVAN_BENCH_ROUNDS", "6"))
for a in ("big", "small"):
    zip_ = f"{archives}/{a}.zip"
    figures[f"{a}-offline"] = harness.compare(
        f"offline install of {a}.zip ({os.path.getsize(zip_) / 2**20:.0f} MiB compressed)",
        {"install": f"{bench} {data}/{a}-offline.exe {out}",
         "extraction": f"{bench} --extract-only {zip_} {out}",
         "unzip": f"unzip -o -q {zip_} -d {out}"},
        reference="extraction", rounds=rounds, prepare=clean)
    figures[f"{a}-online"] = harness.compare(
        f"online install of {a}.zip from 127.0.0.1",
        {"install": f"{bench} {data}/{a}-online.exe {out}",
         "curl + unzip": f"curl -s -o {data}/dl.zip http://127.0.0.1:{port}/{a}.zip && unzip -o -q {data}/dl.zip -d {out}"},
        reference="curl + unzip", rounds=rounds, prepare=clean)
print()
for a in ("big", "small"):
    off, on = figures[f"{a}-offline"], figures[f"{a}-online"]
    print(f"  {a}: offline {off['install']['ratio_to_extraction']:.2f} x bare extraction (target <= 1.10), "
          f"{off['install']['median_s'] / off['unzip']['median_s']:.2f} x unzip; "
          f"online {on['install']['ratio_to_curl + unzip']:.2f} x (curl + unzip) (target <= 1.15); "
          f"peak RSS {max(off['install']['peak_rss_bytes'], on['install']['peak_rss_bytes']) / 2**20:.1f} MiB")
# A slow UI: 20 us per report lets the queue grow; how far?
subprocess.run(["bash", "-c", clean])
slow = subprocess.run([bench, f"{data}/small-offline.exe", out, "--ui-delay-us", "20"],
                      capture_output=True, text=True)
print(f"  slow UI (20 us per report), small archive: {slow.stderr.strip()}")
figures["slow-ui"] = slow.stderr.strip()
subprocess.run(["bash", "-c", clean])
harness.write_json(results, "install", figures)
PY
