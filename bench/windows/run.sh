#!/usr/bin/env bash
# The installer stub: its size section by section (budget 1 MiB with the
# page and icon), and its start-up under Wine, from process start to the
# classic window on screen, side by side with a minimal Win32 program that
# only opens a window (budget: median ratio <= 1.5). Interleaved A B A B.
set -euo pipefail
results=$1
here=$(cd "$(dirname "$0")" && pwd)
export KORVAN_E2E_ROOT="$here/../../build/bench/windows"
export KORVAN_E2E_LINUX_BUILD=${KORVAN_E2E_LINUX_BUILD:-$here/../../build/linux-release}
source "$here/../../scripts/lib/gui.sh"
timer=$windows_build/bench/windows/startup_timer.exe
minimal=$windows_build/bench/windows/minimal_window.exe
[ -f "$timer" ] && [ -f "$minimal" ] || fail "build the windows preset first"
e2e_start startup

# Size, section by section, and what the resources hold.
python3 - "$stub" "$windows_build/tools/Installer/installer-page.html" \
  "$windows_build/tools/Installer/installer-page.packed" \
  "$root/tools/Installer/res/korvan.ico" "$work/size.json" <<'PY'
import json, os, re, subprocess, sys
stub, page, packed, icon, out = sys.argv[1:]
dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", stub], capture_output=True,
                      text=True, check=True).stdout
sections = {m.group(1): int(m.group(2), 16)
            for m in re.finditer(r"^\s+\d+\s+(\S+)\s+([0-9a-f]+)", dump, re.M)}
total, budget = os.path.getsize(stub), 2**20
print(f"\nKorvanSetup.exe: {total} bytes ({total / 2**20:.3f} MiB; budget {budget / 2**20:.2f} MiB)")
for name, size in sorted(sections.items(), key=lambda kv: -kv[1]):
    share = "(zero-filled at load, not in the file)" if name == ".bss" else f"{100 * size / total:5.1f} %"
    print(f"  {name:<8} {size:>9} bytes  {share}")
print(f"  .rsrc holds the page ({os.path.getsize(page)} bytes, packed {os.path.getsize(packed)}) "
      f"and the icon ({os.path.getsize(icon)} bytes)")
json.dump({"file_bytes": total, "budget_bytes": budget, "sections_bytes": sections,
           "page_bytes": os.path.getsize(page), "packed_page_bytes": os.path.getsize(packed), "icon_bytes": os.path.getsize(icon),
           "command": f"objdump -h {stub}"}, open(out, "w"), indent=2)
if total > budget:
    sys.exit("the stub is over its size budget")
PY

# Start-up: an offline package (page host fails under Wine, classic window
# follows) against the minimal window program.
make_game
"$pack" offline --stub "$stub" --zip "$work/KorvanDemo-main.zip" -o "$work/KorvanSetup.exe" >/dev/null
cp "$minimal" "$timer" "$work/"
samples="$work/startup.txt"; : > "$samples"
for round in $(seq 0 15); do  # round 0 warms up
  for program in KorvanSetup minimal_window; do
    s=$(cd "$work" && timeout 60 "$wine" startup_timer.exe "$program.exe" 2>/dev/null </dev/null) ||
      fail "$program did not show a window"
    [ "$round" = 0 ] || echo "$program $s" >> "$samples"
  done
done
python3 - "$samples" "$work/size.json" "$results" <<'PY'
import json, os, statistics, sys
samples, size_json, results = sys.argv[1:]
runs = {}
for line in open(samples):
    name, s = line.split()
    runs.setdefault(name, []).append(float(s))
print("\nstart-up under Wine: process start to a visible window (15 interleaved runs)")
print(f"  {'program':<16} {'median s':>9} {'min-max s':>17}")
out = {}
for name, xs in runs.items():
    print(f"  {name:<16} {statistics.median(xs):9.3f} {min(xs):8.3f}-{max(xs):<8.3f}")
    out[name] = {"median_s": statistics.median(xs), "min_s": min(xs), "max_s": max(xs),
                 "samples_s": xs, "command": f"startup_timer.exe {name}.exe"}
ratio = out["KorvanSetup"]["median_s"] / out["minimal_window"]["median_s"]
print(f"  ratio KorvanSetup / minimal window: {ratio:.2f} (budget <= 1.5)")
os.makedirs(results, exist_ok=True)
json.dump({"stub_size": json.load(open(size_json)), "startup": out, "startup_ratio": ratio},
          open(os.path.join(results, "windows.json"), "w"), indent=2)
PY
