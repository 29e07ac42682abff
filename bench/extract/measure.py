#!/usr/bin/env python3
"""Times extraction side by side: our extract_bench (native, and the Windows
build under Wine) against unzip, 7z and bsdtar, on each archive and target
folder. Warm and interleaved: every round runs every tool once, in rotating
order; the output folder is removed (and dirty pages flushed) before each run,
outside the timed part. Prints the tables and writes the raw figures as JSON.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / 'lib'))
from harness import verify, wine_path  # noqa: E402



def cells(results):
    """Each (archive/target, figures) of a run's results."""
    for name, per_target in results.items():
        for target, r in per_target.items():
            yield f'{name}/{target}', r

def tools(args):
    t = {
        'ours': lambda z, o: [args.native, str(z), str(o)],
        'unzip': lambda z, o: ['unzip', '-o', '-q', str(z), '-d', str(o)],
        '7z': lambda z, o: ['7z', 'x', '-y', '-bso0', '-bsp0', f'-o{o}', str(z)],
        'bsdtar': lambda z, o: ['bsdtar', '-xf', str(z), '-C', str(o)],
    }
    if args.windows:
        t['ours-wine'] = lambda z, o: [args.wine, args.windows, wine_path(z), wine_path(o)]
    # Today's build, made in the same run, and both on one core.
    if args.baseline_native:
        t['today'] = lambda z, o: [args.baseline_native, str(z), str(o)]
        t['ours-1core'] = lambda z, o: ['taskset', '-c', '0', args.native, str(z), str(o)]
        t['today-1core'] = lambda z, o: ['taskset', '-c', '0', args.baseline_native, str(z), str(o)]
    if args.baseline_windows and args.windows:
        t['today-wine'] = lambda z, o: [args.wine, args.baseline_windows, wine_path(z), wine_path(o)]
    return t


def fresh(out):
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    os.sync()  # the previous run's writeback must not land in this one


def run(cmd):
    """Wall time, and the CPU time (user + sys) of the process and the children
    it waited for: less disturbed than wall time on a busy machine."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            sys.exit(f'failed ({proc.returncode}): {" ".join(cmd)}\n{err.read().decode(errors="replace")}')
    return elapsed, usage.ru_utime + usage.ru_stime


def peak_rss_kib(cmd):
    proc = subprocess.run(['/usr/bin/time', '-f', '%M'] + cmd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    return int(proc.stderr.strip().splitlines()[-1])


def summary(samples, cmd):
    q = statistics.quantiles(samples, n=4) if len(samples) > 1 else [samples[0]] * 3
    return {'median_s': statistics.median(samples), 'min_s': min(samples), 'max_s': max(samples),
            'q1_s': q[0], 'q3_s': q[2], 'samples_s': samples, 'command': ' '.join(cmd)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--cache', required=True)
    ap.add_argument('--native', required=True)
    ap.add_argument('--windows')
    ap.add_argument('--wine', default='/usr/lib/wine/wine64')
    ap.add_argument('--baseline-native', help="today's extract_bench, to compare against")
    ap.add_argument('--baseline-windows', help="today's extract_bench.exe")
    ap.add_argument('--target', action='append', required=True, help='name=folder')
    ap.add_argument('--archives', default='big,small')
    ap.add_argument('--rounds', type=int, default=7)
    ap.add_argument('--warmup', type=int, default=1)
    ap.add_argument('--json', required=True)
    args = ap.parse_args()

    cache = Path(args.cache)
    targets = dict(t.split('=', 1) for t in args.target)
    commands = tools(args)
    results, memory, info = {}, {}, {}
    for name in args.archives.split(','):
        archive = cache / f'{name}.zip'
        with zipfile.ZipFile(archive) as z:
            files = [i for i in z.infolist() if not i.is_dir()]
        info[name] = {'files': len(files), 'bytes': sum(i.file_size for i in files),
                      'zip_bytes': archive.stat().st_size}
        results[name] = {}
        for target, folder in targets.items():
            out = Path(folder) / 'out'
            for tool in [t for t in commands if t.startswith(('ours', 'today'))]:
                fresh(out)
                run(commands[tool](archive, out))
                verify(archive, out, tool)
            samples = {t: [] for t in commands}
            cpu = {t: [] for t in commands}
            order = list(commands)
            for r in range(args.warmup + args.rounds):
                for tool in order[r % len(order):] + order[:r % len(order)]:
                    fresh(out)
                    wall, used = run(commands[tool](archive, out))
                    if r >= args.warmup:
                        samples[tool].append(wall)
                        cpu[tool].append(used)
                print(f'  {name}/{target}: round {r + 1}/{args.warmup + args.rounds}', file=sys.stderr)
            results[name][target] = {t: summary(s, commands[t](archive, out)) for t, s in samples.items()}
            for t, c in cpu.items():
                results[name][target][t]['cpu_median_s'] = statistics.median(c)
                results[name][target][t]['cpu_samples_s'] = c
            fresh(out)
            memory[f'{name}/{target}'] = {'ours_peak_rss_bytes': 1024 * peak_rss_kib(commands['ours'](archive, out))}
            if 'today' in commands:
                fresh(out)
                memory[f'{name}/{target}']['today_peak_rss_bytes'] = \
                    1024 * peak_rss_kib(commands['today'](archive, out))
            shutil.rmtree(out, ignore_errors=True)

    ratios = {}
    for name, per_target in results.items():
        for target, r in per_target.items():
            ours = r['ours']['median_s']
            best = min(r['7z']['median_s'], r['bsdtar']['median_s'])
            cpu_best = min(r['7z']['cpu_median_s'], r['bsdtar']['cpu_median_s'])
            row = {'ours_vs_best_of_7z_bsdtar': ours / best, 'ours_vs_unzip': ours / r['unzip']['median_s'],
                   'cpu_ours_vs_best_of_7z_bsdtar': r['ours']['cpu_median_s'] / cpu_best,
                   'cpu_ours_vs_unzip': r['ours']['cpu_median_s'] / r['unzip']['cpu_median_s']}
            if 'ours-wine' in r:
                wine = r['ours-wine']['median_s']
                row.update({'wine_vs_native_ours': wine / ours, 'wine_vs_best_of_7z_bsdtar': wine / best,
                            'wine_vs_unzip': wine / r['unzip']['median_s']})
            for a, b in (('ours', 'today'), ('ours-1core', 'today-1core'), ('ours-wine', 'today-wine')):
                if a in r and b in r:
                    row[f'{a}_vs_{b}'] = r[a]['median_s'] / r[b]['median_s']
            ratios[f'{name}/{target}'] = row

    Path(args.json).write_text(json.dumps({
        'method': f'warm, interleaved in rotating order, {args.rounds} rounds after {args.warmup} warm-up; '
                  'output folder removed and dirty pages flushed before each run, outside the timing',
        'archives': info, 'results': results, 'ratios': ratios, 'memory': memory}, indent=2))

    def cell(r):
        return f'{r["median_s"]:7.3f} [{r["min_s"]:.3f}-{r["max_s"]:.3f}]'

    print(f'\nExtraction, native: median seconds [min-max] of {args.rounds} interleaved warm runs')
    print(f'{"archive/target":16} {"ours":>22} {"unzip":>22} {"7z":>22} {"bsdtar":>22} '
          f'{"ours/best(7z,bsdtar)":>21} {"ours/unzip":>11}  peak RSS')
    for key, r in cells(results):
        print(f'{key:16} {cell(r["ours"]):>22} {cell(r["unzip"]):>22} {cell(r["7z"]):>22} '
              f'{cell(r["bsdtar"]):>22} {ratios[key]["ours_vs_best_of_7z_bsdtar"]:21.3f} '
              f'{ratios[key]["ours_vs_unzip"]:11.3f}  {memory[key]["ours_peak_rss_bytes"] / 2**20:.1f} MiB')
    print('\nCPU time (user + sys), medians of the same runs: less disturbed by other load')
    print(f'{"archive/target":16} {"ours":>8} {"unzip":>8} {"7z":>8} {"bsdtar":>8} '
          f'{"ours/best(7z,bsdtar)":>21} {"ours/unzip":>11}')
    for key, r in cells(results):
        print(f'{key:16} ' + ' '.join(f'{r[t]["cpu_median_s"]:8.3f}' for t in ('ours', 'unzip', '7z', 'bsdtar'))
              + f' {ratios[key]["cpu_ours_vs_best_of_7z_bsdtar"]:21.3f} {ratios[key]["cpu_ours_vs_unzip"]:11.3f}')
    if args.windows:
        print('\nExtraction, Windows build under Wine (same rounds)')
        print(f'{"archive/target":16} {"ours (Wine)":>22} {"vs native ours":>15} {"vs best(7z,bsdtar)":>19} '
              f'{"vs unzip":>9}')
        for key, r in cells(results):
            q = ratios[key]
            print(f'{key:16} {cell(r["ours-wine"]):>22} {q["wine_vs_native_ours"]:15.3f} '
                  f'{q["wine_vs_best_of_7z_bsdtar"]:19.3f} {q["wine_vs_unzip"]:9.3f}')
    if 'today' in commands:
        print("\nAgainst today's build (same rounds): median seconds [min-max], and ours/today")
        pairs = [p for p in (('ours', 'today'), ('ours-1core', 'today-1core'), ('ours-wine', 'today-wine'))
                 if p[0] in commands and p[1] in commands]
        print(f'{"archive/target":16} ' + ' '.join(f'{a:>22} {b:>22} {"ratio":>6}' for a, b in pairs)
              + '  peak RSS ours/today')
        for key, r in cells(results):
            m = memory[key]
            print(f'{key:16} ' + ' '.join(f'{cell(r[a]):>22} {cell(r[b]):>22} {r[a]["median_s"] / r[b]["median_s"]:6.3f}'
                                          for a, b in pairs)
                  + f'  {m["ours_peak_rss_bytes"] / 2**20:.1f}/{m["today_peak_rss_bytes"] / 2**20:.1f} MiB')
    print(f'\nraw figures: {args.json}')


if __name__ == '__main__':
    main()
