"""Side-by-side timing of shell commands: warm-up, then rounds that run the
commands in every order in turn, each run wrapped in /usr/bin/time for its
peak resident memory, a `prepare` step outside the timed part. Prints a table
with medians, spread and ratios against a reference, and returns raw figures
for JSON."""
import itertools, json, os, statistics, subprocess, sys, tempfile, time, zipfile
from pathlib import Path


def wine_path(p):
    """The path as a Windows program under Wine sees it (through Z:)."""
    return 'Z:' + str(Path(p).resolve()).replace('/', '\\')


def verify(archive, out, who):
    """Every file entry is there with its size (contents are CRC-checked on extraction)."""
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            path = Path(out) / info.filename
            if not path.is_file() or path.stat().st_size != info.file_size:
                sys.exit(f'{who}: {info.filename} missing or of the wrong size in {out}')


def _run(cmd, env=None):
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", t.name, "bash", "-c", cmd],
                       check=True, stdout=subprocess.DEVNULL, env=env)
        elapsed = time.perf_counter() - start
        rss_kib = int(t.read().strip().splitlines()[-1])
    return elapsed, rss_kib * 1024


def compare(title, commands, reference, rounds=5, warmup=1, prepare=None, env=None):
    """commands: {name: shell command}; reference: name the ratios divide by."""
    samples = {name: [] for name in commands}
    rss = {name: 0 for name in commands}
    # Rounds go through every order of the commands: what ran just before
    # (a long run that left a core idle, the disk still busy) changes a
    # command's time, and a fixed order would always give one command the
    # same neighbour.
    orders = list(itertools.permutations(commands))
    for r in range(warmup + rounds):
        for name in orders[r % len(orders)]:
            cmd = commands[name]
            if prepare:
                subprocess.run(["bash", "-c", prepare], check=True)
            elapsed, peak = _run(cmd, env)
            if r >= warmup:
                samples[name].append(elapsed)
                rss[name] = max(rss[name], peak)
    ref = statistics.median(samples[reference])
    print(f"\n{title}")
    print(f"  {'command':<22} {'median s':>9} {'min–max s':>15} {'ratio':>7} {'peak RSS':>10}")
    out = {}
    for name, xs in samples.items():
        med = statistics.median(xs)
        print(f"  {name:<22} {med:9.3f} {min(xs):7.3f}–{max(xs):<7.3f} {med / ref:7.2f} {rss[name] / 2**20:8.1f} MiB")
        out[name] = {"command": commands[name], "median_s": med, "min_s": min(xs), "max_s": max(xs),
                     "samples_s": xs, "ratio_to_" + reference: med / ref, "peak_rss_bytes": rss[name]}
    return out


def interleaved(kinds, warmup, rounds, one):
    """one(kind) for every kind, round after round, each round starting one
    kind later (what ran just before changes a run's time); the results of
    the rounds after the warm-up, by kind."""
    kinds = list(kinds)
    runs = {k: [] for k in kinds}
    for r in range(warmup + rounds):
        for k in kinds[r % len(kinds):] + kinds[:r % len(kinds)]:
            res = one(k)
            if r >= warmup:
                runs[k].append(res)
    return runs


def install_args(parser):
    """The arguments every online-install benchmark takes: the builds, the
    server's script, the archives' cache, a work folder, rounds."""
    parser.add_argument('--native', required=True)
    parser.add_argument('--windows')
    parser.add_argument('--wine')
    parser.add_argument('--serve', required=True)
    parser.add_argument('--cache', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--warmup', type=int, default=1)


def write_json(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump(data, f, indent=2)
