#!/usr/bin/env bash
# Copying a 1 GiB embedded archive out of a package: copyEmbeddedZip against
# cp and dd bs=4M of the same bytes, into tmpfs and onto disk; peak memory,
# and memory at 256 MiB to show it does not grow with the archive.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
results=$1
bin="$build/linux-release"
data="$build/bench/copy"
mkdir -p "$data"
pkg="$data/package-1g.exe"; zip="$data/game-1g.zip"
if [ ! -f "$pkg" ]; then
  head -c $((1024 * 1024 * 1024)) /dev/urandom > "$zip"
  "$bin/tools/Packager/korvan-pack" offline --stub "$build/windows/tools/Installer/KorvanSetup.exe" \
    --zip "$zip" -o "$pkg" >/dev/null
fi
small="$data/package-256m.exe"
if [ ! -f "$small" ]; then
  head -c $((256 * 1024 * 1024)) "$zip" > "$data/game-256m.zip"
  "$bin/tools/Packager/korvan-pack" offline --stub "$build/windows/tools/Installer/KorvanSetup.exe" \
    --zip "$data/game-256m.zip" -o "$small" >/dev/null
fi
off=$("$bin/tools/Packager/korvan-pack" inspect "$pkg" | sed -n 's/^zipOffset: *//p')
size=$(stat -c %s "$zip")
cd "$root"
python3 - "$results" "$bin/bench/copy_bench" "$pkg" "$zip" "$off" "$size" "$small" "$data" <<'PY'
import sys
sys.path.insert(0, "bench/lib")
import harness
results, bench, pkg, zip_, off, size, small, data = sys.argv[1:]
out = {}
for target, folder in (("tmpfs", "/dev/shm"), ("disk", data)):
    dest = f"{folder}/korvan-copy-out.bin"
    out[target] = harness.compare(
        f"copy of the 1 GiB embedded archive into {target} ({folder})",
        {
            "copyEmbeddedZip": f"{bench} {pkg} {dest}",
            "cp": f"cp {zip_} {dest}",
            "dd bs=4M": f"dd if={pkg} of={dest} bs=4M iflag=skip_bytes,count_bytes skip={off} count={size} status=none",
        },
        reference="cp", rounds=5, prepare=f"rm -f {dest}")
    import subprocess; subprocess.run(["rm", "-f", dest])
mem = harness.compare("peak memory as the archive grows (tmpfs)",
                      {"256 MiB": f"{bench} {small} /dev/shm/korvan-copy-out.bin",
                       "1 GiB": f"{bench} {pkg} /dev/shm/korvan-copy-out.bin"},
                      reference="1 GiB", rounds=3, prepare="rm -f /dev/shm/korvan-copy-out.bin")
subprocess.run(["rm", "-f", "/dev/shm/korvan-copy-out.bin"])
out["memory"] = mem
for target in ("tmpfs", "disk"):
    ratio = 1 / out[target]["copyEmbeddedZip"]["ratio_to_cp"]
    print(f"  {target}: our throughput is {ratio:.2f} x cp's (target >= 0.90)")
print(f"  peak RSS: {mem['1 GiB']['peak_rss_bytes'] / 2**20:.1f} MiB at 1 GiB, "
      f"{mem['256 MiB']['peak_rss_bytes'] / 2**20:.1f} MiB at 256 MiB (target < 16 MiB, flat)")
harness.write_json(results, "copy", out)
PY
