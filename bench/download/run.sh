#!/usr/bin/env bash
# Loopback download of 1 GiB: HttpClient::downloadToFile (download_bench)
# against curl -s -o, from a server of ours that costs next to nothing, into
# tmpfs and onto disk; peak memory at 256 MiB, 1 GiB and 2 GiB to show it
# stays flat as the archive grows; and 1 GiB cut three times (resumed with
# no waits) against the same download undisturbed, with its bytes checked.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
results=$1
bin="${KORVAN_BENCH_BIN:-$build/linux-release/bench}"  # override: another build folder
data="$build/bench/download"
mkdir -p "$data"

port_file="$data/port"
rm -f "$port_file"
"$bin/download_loopback_server" > "$port_file" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f /dev/shm/korvan-download-out.bin "$data/out.bin"' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
port=$(head -1 "$port_file")

cd "$root"
python3 - "$results" "$bin/download_bench" "$port" "$data" <<'PY'
import subprocess, sys
sys.path.insert(0, "bench/lib")
import harness
results, bench, port, data = sys.argv[1:]
GiB = 1 << 30
url = lambda size: f"http://127.0.0.1:{port}/{size}"
out = {}
for target, folder in (("tmpfs", "/dev/shm"), ("disk", data)):
    dest = f"{folder}/korvan-download-out.bin" if target == "tmpfs" else f"{folder}/out.bin"
    out[target] = harness.compare(
        f"loopback download of 1 GiB into {target} ({folder})",
        {"downloadToFile": f"{bench} {url(GiB)} {dest} >/dev/null",
         "curl -s -o": f"curl -s -o {dest} {url(GiB)}"},
        reference="curl -s -o", rounds=5, prepare=f"rm -f {dest}")
    subprocess.run(["rm", "-f", dest])
dest = "/dev/shm/korvan-download-out.bin"
mem = harness.compare("peak memory as the download grows (tmpfs)",
                      {"256 MiB": f"{bench} {url(GiB // 4)} {dest} >/dev/null",
                       "1 GiB": f"{bench} {url(GiB)} {dest} >/dev/null",
                       "2 GiB": f"{bench} {url(2 * GiB)} {dest} >/dev/null"},
                      reference="1 GiB", rounds=3, prepare=f"rm -f {dest}")
subprocess.run(["rm", "-f", dest])
out["memory"] = mem
copy = f"{data}/out.bin"
subprocess.run(f"{bench} {url(GiB)} {copy} >/dev/null && {bench} http://127.0.0.1:{port}/cut/{GiB} {dest} "
               f">/dev/null 2>&1 && cmp -s {copy} {dest}", shell=True, check=True)
subprocess.run(["rm", "-f", dest, copy])
out["resumed"] = harness.compare(
    "1 GiB cut three times vs undisturbed (tmpfs, resumes without waits)",
    {"undisturbed": f"{bench} {url(GiB)} {dest} >/dev/null",
     "cut three times": f"{bench} http://127.0.0.1:{port}/cut/{GiB} {dest} >/dev/null 2>&1"},
    reference="undisturbed", rounds=5, prepare=f"rm -f {dest}")
subprocess.run(["rm", "-f", dest])
print()
for target in ("tmpfs", "disk"):
    ratio = 1 / out[target]["downloadToFile"]["ratio_to_curl -s -o"]
    print(f"  {target}: our throughput is {ratio:.2f} x curl's (target >= 0.90)")
print("  peak RSS: " + ", ".join(f"{mem[k]['peak_rss_bytes'] / 2**20:.1f} MiB at {k}" for k in mem)
      + " (target <= 32 MiB, flat)")
cut = out["resumed"]["cut three times"]
print(f"  cut three times: {cut['ratio_to_undisturbed']:.2f} x the undisturbed time (target <= 1.10), "
      f"peak RSS {cut['peak_rss_bytes'] / 2**20:.1f} MiB")
harness.write_json(results, "download", out)
PY
