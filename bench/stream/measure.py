#!/usr/bin/env python3
"""The online install from nginx on loopback: streamed from a server that
answers ranges, against today's flow (the same server with ranges off:
download into the temporary folder, then extract) and against curl fetching
the same URL to /dev/null. Per archive and rate: time, the largest file seen
in the temporary folder, peak memory. Then a repair after 1 % of the entries
changed and an install through a relay that cuts the connection every
CUT bytes: bytes served by nginx against the archive's size.
Warm and interleaved (every round runs everything once, in rotating order);
output and temporary folder emptied and synced before each run, outside the
timed part. Prints the tables and writes the raw figures as JSON."""
import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / 'lib'))
from harness import install_args, interleaved, verify, wine_path, write_json  # noqa: E402

HERE = Path(__file__).resolve().parent
MIB = 1 << 20


def changed_copy(src, dst, every=100):
    """dst: src with every `every`-th file entry's contents changed (same size,
    same compression), the rest as they were. Returns the changed names."""
    listed = dst.with_suffix('.names')
    if dst.exists() and listed.exists():
        return listed.read_text().splitlines()
    names = []
    part = dst.with_suffix('.part')
    with zipfile.ZipFile(src) as a, zipfile.ZipFile(part, 'w', allowZip64=True) as b:
        n = 0
        for info in a.infolist():
            data = a.read(info)
            if not info.is_dir():
                if n % every == 0:
                    data = bytes(x ^ 0x5A for x in data[:64]) + data[64:]
                    names.append(info.filename)
                n += 1
            b.writestr(info, data, compress_type=info.compress_type)
    listed.write_text('\n'.join(names))
    part.rename(dst)
    return names


def sealed_copy(pack, src, dst):
    """dst: src sealed by korvan-pack (made once); the URL fragment its
    directory's digest gives."""
    if not dst.exists():
        part = dst.with_suffix('.part')
        subprocess.run([pack, 'seal', str(src), '-o', str(part)], check=True, stdout=subprocess.DEVNULL)
        part.rename(dst)
    with zipfile.ZipFile(dst) as z:
        start = z.start_dir
    h = hashlib.sha256()
    with open(dst, 'rb') as f:
        f.seek(start)
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return '#sha256=' + h.hexdigest()


def check_changed(archive, out, names):
    """The changed entries in `out` hold what `archive` holds."""
    with zipfile.ZipFile(archive) as z:
        for name in names:
            want = z.getinfo(name).CRC
            got = zlib.crc32((Path(out) / name).read_bytes())
            if got != want:
                sys.exit(f'repair: {name} in {out} is not the served version')


class Nginx:
    def __init__(self, serve, state, root, rate, ranges=True):
        self.serve, self.state = serve, Path(state)
        shutil.rmtree(self.state, ignore_errors=True)
        self.state.mkdir(parents=True)
        cmd = [serve, 'start', str(state), str(root), rate] + ([] if ranges else ['noranges'])
        self.port = int(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split()[0])

    def served(self):
        return int(subprocess.run([self.serve, 'served', str(self.state)], check=True,
                                  capture_output=True, text=True).stdout)

    def stop(self):
        subprocess.run([self.serve, 'stop', str(self.state)], check=True)


def fresh(*folders):
    for f in folders:
        shutil.rmtree(f, ignore_errors=True)
        Path(f).mkdir(parents=True)
    os.sync()


def run_ours(cmd, wine_env=None):
    # Output into files, not pipes: a process Wine starts beside the program
    # may hold a pipe open long after the program has ended.
    with tempfile.TemporaryFile('w+') as o, tempfile.TemporaryFile('w+') as e:
        start = time.perf_counter()
        proc = subprocess.run(cmd, stdout=o, stderr=e, env=wine_env)
        wall = time.perf_counter() - start
        o.seek(0)
        e.seek(0)
        stdout, stderr = o.read(), e.read()
    line = [l for l in stdout.splitlines() if l.startswith('{')]
    if proc.returncode != 0 or not line:
        sys.exit(f'failed ({proc.returncode}): {" ".join(cmd)}\n{stdout}\n{stderr}')
    r = json.loads(line[-1])
    r['wall_s'] = wall
    return r


def run_curl(url):
    start = time.perf_counter()
    subprocess.run(['curl', '-sf', '-o', '/dev/null', url], check=True)
    return {'elapsed_s': time.perf_counter() - start}


def summary(runs, key='elapsed_s'):
    xs = [r[key] for r in runs]
    out = {'median_s': statistics.median(xs), 'min_s': min(xs), 'max_s': max(xs), 'samples_s': xs}
    for k in ('temp_peak_bytes', 'peak_rss_bytes', 'served_bytes'):
        if runs and k in runs[0]:
            out[k] = max(r[k] for r in runs)
    if runs and 'cpu_s' in runs[0]:
        out['cpu_median_s'] = statistics.median(r['cpu_s'] for r in runs)
    return out


def sealed_repair(a, name, src, names, changed, www, work, temp, figures):
    """The repair at 100m with both versions sealed (each file judged by its
    SHA-256), against the full sealed streamed install at 100m."""
    # (plain version, its sealed copy, the fragment of that copy)
    versions = []
    for v in (src, changed):
        copy = work / f'{v.stem}.sealed.zip'
        versions.append((v, copy, sealed_copy(a.pack, v, copy)))
    served_name = www / f'{name}-rs.zip'
    repaired = work / 'repaired'
    nginx = Nginx(a.serve, work / 'nginx-ranges', www, '100m')
    runs = []
    try:
        url = f'http://127.0.0.1:{nginx.port}/{name}-rs.zip'

        def serve(k):
            if served_name.exists():
                served_name.unlink()
            os.link(versions[k][1], served_name)
            return url + versions[k][2]

        fresh(repaired, temp)
        run_ours([a.native, serve(0), str(repaired), '--temp', str(temp)])
        for r in range(a.warmup + a.rounds):
            k = (r + 1) % 2
            now_url = serve(k)
            fresh(temp)
            before = nginx.served()
            res = run_ours([a.native, now_url, str(repaired), '--temp', str(temp)])
            res['served_bytes'] = nginx.served() - before
            check_changed(versions[k][0], repaired, names)
            if r >= a.warmup:
                runs.append(res)
    finally:
        nginx.stop()
    full = figures['runs'].get(f'{name}@100m', {}).get('sealed', {}).get('median_s')
    rep = summary(runs)
    if full:
        rep['ratio_to_full_sealed_install_100m'] = rep['median_s'] / full
    figures['runs'][f'{name}-sealed-repair@100m'] = rep
    print(f'{name}.zip sealed repair after {len(names)} entries (1 %) changed, limit_rate 100m: '
          f'{rep["median_s"]:.3f} s [{rep["min_s"]:.3f}–{rep["max_s"]:.3f}]'
          + (f' = {rep["ratio_to_full_sealed_install_100m"]:.3f} × the full sealed install (goal <= 0.20)'
             if full else ''))


def main():
    p = argparse.ArgumentParser()
    install_args(p)
    p.add_argument('--archives', default='big,small')
    p.add_argument('--rates', default='100m,400m')
    p.add_argument('--wine-rates', default='100m,400m')
    p.add_argument('--cut-mib', type=int, default=100)
    p.add_argument('--pack', help='korvan-pack: with it, sealed archives are measured too')
    p.add_argument('--json', required=True)
    a = p.parse_args()

    work = Path(a.work)
    www, out, temp = work / 'www', work / 'out', work / 'tmp'
    www.mkdir(parents=True, exist_ok=True)
    archives = [x for x in a.archives.split(',') if x]
    figures = {'units': 'seconds and bytes', 'protocol': 'http on 127.0.0.1', 'runs': {}}
    print('\nonline install from nginx on 127.0.0.1 over HTTP: streamed (ranges) vs today '
          '(ranges off: download, then extract) vs curl -o /dev/null of the same URL')
    for name in archives:
        src = Path(a.cache) / f'{name}.zip'
        link = www / f'{name}.zip'
        if link.exists():
            link.unlink()
        os.link(src, link)
        size = src.stat().st_size
        sealed = www / f'{name}-sealed.zip'
        seal = sealed_copy(a.pack, src, sealed) if a.pack else None
        for rate in [r for r in a.rates.split(',') if r]:
            ranged = Nginx(a.serve, work / 'nginx-ranges', www, rate)
            plain = Nginx(a.serve, work / 'nginx-noranges', www, rate, ranges=False)
            try:
                url = f'http://127.0.0.1:{ranged.port}/{name}.zip'
                url_plain = f'http://127.0.0.1:{plain.port}/{name}.zip'
                common = ['--temp', str(temp), '--size', str(size)]
                cmds = {
                    'curl': lambda: run_curl(url),
                    'streamed': lambda: run_ours([a.native, url, str(out)] + common),
                    'today': lambda: run_ours([a.native, url_plain, str(out)] + common),
                }
                sealed_url = f'http://127.0.0.1:{ranged.port}/{name}-sealed.zip{seal}'
                scommon = ['--temp', str(temp), '--size', str(sealed.stat().st_size if seal else 0)]
                if seal:
                    cmds['sealed'] = lambda: run_ours([a.native, sealed_url, str(out)] + scommon)
                if a.windows and rate in a.wine_rates.split(','):
                    wcommon = ['--temp', wine_path(temp), '--size', str(size)]
                    cmds['streamed-wine'] = lambda: run_ours([a.wine, a.windows, url, wine_path(out)] + wcommon)
                    cmds['today-wine'] = lambda: run_ours([a.wine, a.windows, url_plain, wine_path(out)] + wcommon)
                    if seal:
                        swcommon = ['--temp', wine_path(temp)] + scommon[2:]
                        cmds['sealed-wine'] = lambda: run_ours([a.wine, a.windows, sealed_url, wine_path(out)] + swcommon)
                def one(k):
                    fresh(out, temp)
                    server = ranged if k in ('curl', 'streamed', 'streamed-wine', 'sealed', 'sealed-wine') else plain
                    before = server.served()
                    res = cmds[k]()
                    res['served_bytes'] = server.served() - before
                    if k != 'curl':
                        verify(src, out, k)
                    return res
                runs = interleaved(cmds, a.warmup, a.rounds, one)
            finally:
                ranged.stop()
                plain.stop()
            cell = {k: summary(v) for k, v in runs.items()}
            curl = cell['curl']['median_s']
            for k, v in cell.items():
                v['ratio_to_curl'] = v['median_s'] / curl
            # The seal's cost: sealed ÷ unsealed, both streamed.
            for k, base in (('sealed', 'streamed'), ('sealed-wine', 'streamed-wine')):
                if k in cell:
                    cell[k]['ratio_to_unsealed'] = cell[k]['median_s'] / cell[base]['median_s']
            figures['runs'][f'{name}@{rate}'] = cell
            print(f'\n{name}.zip ({size / MIB:.0f} MiB) at limit_rate {rate}')
            print(f'  {"":<14} {"median s":>9} {"min–max s":>17} {"÷ curl":>7} {"cpu s":>7} '
                  f'{"peak RSS":>10} {"temp peak":>11} {"served":>10}')
            for k, v in cell.items():
                print(f'  {k:<14} {v["median_s"]:9.3f} {v["min_s"]:8.3f}–{v["max_s"]:<8.3f} '
                      f'{v["ratio_to_curl"]:7.3f} {v.get("cpu_median_s", 0):7.2f} '
                      f'{v.get("peak_rss_bytes", 0) / MIB:6.1f} MiB {v.get("temp_peak_bytes", 0) / MIB:7.2f} MiB '
                      f'{v["served_bytes"] / MIB:6.1f} MiB')
            for k in ('sealed', 'sealed-wine'):
                if k in cell:
                    print(f'  {k} ÷ unsealed streamed: {cell[k]["ratio_to_unsealed"]:.3f} '
                          f'(goal <= {1.05 if k == "sealed" else 1.10})')

        # Repair at 100m: the installed folder of one version, the other one served.
        changed = Path(a.work) / f'{name}-changed.zip'
        names = changed_copy(src, changed)
        versions = [src, changed]
        served_name = www / f'{name}-r.zip'
        repaired = work / 'repaired'
        nginx = Nginx(a.serve, work / 'nginx-ranges', www, '100m')
        try:
            url = f'http://127.0.0.1:{nginx.port}/{name}-r.zip'
            if served_name.exists():
                served_name.unlink()
            os.link(versions[0], served_name)
            fresh(repaired, temp)
            run_ours([a.native, url, str(repaired), '--temp', str(temp)])
            runs = []
            for r in range(a.warmup + a.rounds):
                now = versions[(r + 1) % 2]
                served_name.unlink()
                os.link(now, served_name)
                fresh(temp)
                before = nginx.served()
                res = run_ours([a.native, url, str(repaired), '--temp', str(temp)])
                res['served_bytes'] = nginx.served() - before
                check_changed(now, repaired, names)
                res['served_ratio'] = res['served_bytes'] / now.stat().st_size
                if r >= a.warmup:
                    runs.append(res)
        finally:
            nginx.stop()
        full = figures['runs'].get(f'{name}@100m', {}).get('streamed', {}).get('median_s')
        rep = summary(runs)
        rep['served_ratio'] = max(r['served_ratio'] for r in runs)
        rep['changed_entries'] = len(names)
        if full:
            rep['ratio_to_full_install_100m'] = rep['median_s'] / full
        figures['runs'][f'{name}-repair@100m'] = rep
        print(f'\n{name}.zip repair after {len(names)} entries (1 %) changed, limit_rate 100m: '
              f'{rep["median_s"]:.3f} s [{rep["min_s"]:.3f}–{rep["max_s"]:.3f}]'
              + (f' = {rep["ratio_to_full_install_100m"]:.3f} × the full install' if full else '')
              + f'; served {rep["served_bytes"] / MIB:.2f} MiB = {rep["served_ratio"]:.4f} × the archive')

        if seal:
            sealed_repair(a, name, src, names, changed, www, work, temp, figures)

        # Cuts: the relay breaks the connection every cut-mib MiB; bytes only.
        nginx = Nginx(a.serve, work / 'nginx-ranges', www, '400m')
        proxy = subprocess.Popen([sys.executable, str(HERE / 'cut_proxy.py'), str(nginx.port),
                                  str(a.cut_mib * MIB)], stdout=subprocess.PIPE, text=True)
        try:
            port = int(proxy.stdout.readline())
            fresh(out, temp)
            res = run_ours([a.native, f'http://127.0.0.1:{port}/{name}.zip', str(out),
                            '--temp', str(temp), '--size', str(size)])
            res['served_bytes'] = nginx.served()
            verify(src, out, 'cut')
        finally:
            proxy.terminate()
            relayed = proxy.stdout.read().split()
            proxy.wait()
            nginx.stop()
        # nginx counts what it wrote, the bytes still in loopback buffers at
        # each cut with it; the relay counts what reached the installer.
        res['relayed_bytes'] = int(relayed[-1]) if relayed else 0
        res['served_ratio'] = res['served_bytes'] / size
        res['relayed_ratio'] = res['relayed_bytes'] / size
        figures['runs'][f'{name}-cut{a.cut_mib}MiB@400m'] = res
        print(f'{name}.zip cut every {a.cut_mib} MiB (limit_rate 400m): served '
              f'{res["served_bytes"] / MIB:.1f} MiB = {res["served_ratio"]:.4f} × the archive '
              f'(reached the installer: {res["relayed_ratio"]:.4f} ×), '
              f'{res["elapsed_s"]:.1f} s with the waits')
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(work / 'repaired', ignore_errors=True)
    write_json(os.path.dirname(a.json), Path(a.json).stem, figures)


if __name__ == '__main__':
    main()
