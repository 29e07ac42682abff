#!/usr/bin/env python3
"""Times the offline install under Wine before and after (see run.sh), then
the model of a costly close natively. Runs go through bench/lib/harness.py:
warm, interleaved in rotating order, the output removed and dirty pages
flushed before each run, outside the timed part. Prints tables and ratios and
writes the raw figures as JSON."""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / 'lib'))
import harness  # noqa: E402
from harness import verify, wine_path  # noqa: E402

SMALL_TARGET, BIG_TARGET, MODEL_TARGET = 0.60, 1.00, 0.40


def command(*words):
    return ' '.join(shlex.quote(str(w)) for w in words)


def checked(commands, prepare, archive, out):
    """Each command once, outside the timing: it must extract the whole archive."""
    for name, cmd in commands.items():
        subprocess.run(['bash', '-c', prepare], check=True)
        # A file, not a pipe: Wine's services started by this run keep the
        # handle open, and reading a pipe to its end would wait for them.
        with tempfile.TemporaryFile() as err:
            proc = subprocess.run(['bash', '-c', cmd], stdout=subprocess.DEVNULL, stderr=err)
            if proc.returncode != 0:
                err.seek(0)
                sys.exit(f'{name} failed ({proc.returncode}): {cmd}\n{err.read().decode(errors="replace")}')
        verify(archive, out, name)


def main():
    ap = argparse.ArgumentParser()
    for flag in ('--wine', '--old', '--new', '--native', '--archives', '--data', '--model-folder',
                 '--baseline', '--json'):
        ap.add_argument(flag, required=True)
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--warmup', type=int, default=1)
    ap.add_argument('--model-rounds', type=int, default=3)
    ap.add_argument('--today', help="today's extract_bench.exe (the build this branch started from)")
    args = ap.parse_args()

    archives, data = Path(args.archives), Path(args.data)
    out, copy = data / 'out', data / 'copy.zip'
    # The old flow's temporary copy is removed outside the timing too: the
    # before figures leave out its deletion.
    clean = f'rm -rf {shlex.quote(str(out))} {shlex.quote(str(copy))} && mkdir -p {shlex.quote(str(out))} && sync'
    figures = {'baseline_commit': args.baseline, 'offline': {}, 'close_model': {}}
    info = {}
    for a in ('small', 'big'):
        archive, pkg = archives / f'{a}.zip', data / f'{a}-offline.exe'
        with zipfile.ZipFile(archive) as z:
            files = [i for i in z.infolist() if not i.is_dir()]
        info[a] = {'files': len(files), 'bytes': sum(i.file_size for i in files),
                   'package_bytes': pkg.stat().st_size}
        commands = {
            'before (copy + extract)':
                command(args.wine, Path(args.old) / 'copy_bench.exe', wine_path(pkg), wine_path(copy)) + ' && '
                + command(args.wine, Path(args.old) / 'extract_bench.exe', wine_path(copy), wine_path(out)),
            'after': command(args.wine, args.new, '--package', wine_path(pkg), wine_path(out)),
            'after, no pool': command(args.wine, args.new, '--package', '--workers', 1, wine_path(pkg),
                                      wine_path(out)),
        }
        if args.today:
            commands['today'] = command(args.wine, args.today, '--package', wine_path(pkg), wine_path(out))
        checked(commands, clean, archive, out)
        figures['offline'][a] = harness.compare(
            f'offline install under Wine, {a}.zip ({len(files):,} files, {info[a]["bytes"] / 2**20:.0f} MiB), '
            f'onto disk: {args.rounds} rounds after {args.warmup} warm-up',
            commands, reference='before (copy + extract)', rounds=args.rounds, warmup=args.warmup,
            prepare=clean)
    subprocess.run(['bash', '-c', clean], check=True)

    # The model: a fixed sleep before each close stands for a scanner that
    # reads each file as it closes (not measurable here). Few files, as the
    # runs without writer threads pay the sleep once per file in a row.
    model = Path(args.model_folder)
    model_out = model / 'out'
    model_clean = f'rm -rf {shlex.quote(str(model_out))} && mkdir -p {shlex.quote(str(model_out))} && sync'
    few = archives / 'few.zip'
    with zipfile.ZipFile(few) as z:
        few_files = sum(1 for i in z.infolist() if not i.is_dir())
    info['few'] = {'files': few_files}
    for delay in (1, 5):
        commands = {
            'no pool (--workers 1)': command(args.native, '--workers', 1, '--close-delay-ms', delay, few, model_out),
            'pool (default workers)': command(args.native, '--close-delay-ms', delay, few, model_out),
        }
        checked(commands, model_clean, few, model_out)
        figures['close_model'][f'{delay}ms'] = harness.compare(
            f'MODEL, not a measurement: fixed delay per close of {delay} ms, few.zip ({few_files:,} files), '
            f'native on tmpfs: {args.model_rounds} rounds after {args.warmup} warm-up',
            commands, reference='no pool (--workers 1)', rounds=args.model_rounds, warmup=args.warmup,
            prepare=model_clean)
    subprocess.run(['rm', '-rf', str(model)], check=True)

    ratios = {}
    print('\nOffline install under Wine: medians, after / before')
    for a, target in (('small', SMALL_TARGET), ('big', BIG_TARGET)):
        r = figures['offline'][a]
        before = r['before (copy + extract)']['median_s']
        row = {'after_vs_before': r['after']['median_s'] / before,
               'after_no_pool_vs_before': r['after, no pool']['median_s'] / before,
               'after_vs_after_no_pool': r['after']['median_s'] / r['after, no pool']['median_s'],
               'target_after_vs_before': target}
        if 'today' in r:
            row['after_vs_today'] = r['after']['median_s'] / r['today']['median_s']
        ratios[a] = row
        verdict = 'met' if row['after_vs_before'] <= target else 'NOT met'
        print(f'  {a:5}: after {row["after_vs_before"]:.2f} x before (target <= {target:.2f}: {verdict}); '
              f'no pool {row["after_no_pool_vs_before"]:.2f} x before; '
              f'pool / no pool {row["after_vs_after_no_pool"]:.2f}'
              + (f'; after {row["after_vs_today"]:.2f} x today' if 'after_vs_today' in row else ''))
    print(f'\nMODEL (fixed delay per close, few.zip, {few_files:,} files, native, tmpfs): pool / no pool')
    for key, r in figures['close_model'].items():
        ratio = r['pool (default workers)']['median_s'] / r['no pool (--workers 1)']['median_s']
        ratios[f'close_model_{key}'] = {'pool_vs_no_pool': ratio, 'target': MODEL_TARGET}
        verdict = 'met' if ratio <= MODEL_TARGET else 'NOT met'
        print(f'  model {key} per close: {ratio:.2f} (target <= {MODEL_TARGET:.2f}: {verdict})')

    figures.update({
        'method': f'warm, interleaved in rotating order, {args.rounds} rounds after {args.warmup} warm-up '
                  f'({args.model_rounds} for the model); output (and the old flow\'s temporary copy) removed '
                  'and dirty pages flushed before each run, outside the timing',
        'archives': info, 'ratios': ratios})
    harness.write_json(os.path.dirname(args.json), Path(args.json).stem, figures)
    print(f'\nraw figures: {args.json}')


if __name__ == '__main__':
    main()
