#!/usr/bin/env python3
"""The online install over a player's link: nginx on loopback behind
link_proxy, which delays each direction by half a round trip and paces what
comes back per connection and in total. For each row of the table the
streamed install (stream_bench, natively or under Wine) runs next to
curl -o /dev/null of the same URL through the same link, interleaved; a new
proxy for every run counts the connections that run opened and held at
once. First, unless left out, a check of the proxy itself: curl's times
against what the link's numbers say they must be.
Rates are nginx's: k = 1024, m = 1024² bytes per second."""
import argparse
import importlib.util
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / 'lib'))
from harness import install_args, interleaved, verify, wine_path, write_json  # noqa: E402

# The repair's two versions, the check of what it wrote and the way the
# installer is run are the stream benchmark's.
_spec = importlib.util.spec_from_file_location('stream_measure', HERE.parent / 'stream' / 'measure.py')
stream = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(stream)

MIB = 1 << 20

# name: link (rtt ms, rate per connection, rate in total), server, archive,
# commands, and what the row's figure is.
ROWS = {
    'capped': dict(rtt=40, per='8m', total='64m', archive='link', cmds=('streamed', 'curl'),
                   figure='40 ms, 8m per connection, 64m in total: install ÷ (archive ÷ 64m)',
                   key='ratio_to_line', goal='≤ 1.3'),
    'uncapped': dict(rtt=40, per='0', total='64m', archive='link', cmds=('streamed', 'curl'),
                     figure='40 ms, no cap per connection, 64m in total: install ÷ curl',
                     key='ratio_to_curl', goal='≤ 1.10'),
    'repair': dict(rtt=150, per='8m', total='64m', archive='small', cmds=('streamed',),
                   figure='repair of 1 % of the 20,000-file archive at 150 ms, s',
                   key='median_s', goal='≤ 0.8'),
    'limited': dict(rtt=40, per='8m', total='64m', archive='link', conns=2, cmds=('streamed', 'curl'),
                    figure='503 past two connections, 8m per connection: install ÷ one connection (curl)',
                    key='ratio_to_curl', goal='≤ 0.6'),
    'wine': dict(rtt=40, per='4m', total='32m', archive='link', cmds=('streamed-wine', 'curl'),
                 figure='Wine (WinHTTP), 40 ms, 4m per connection, 32m in total: install ÷ (archive ÷ 32m)',
                 key='ratio_to_line', goal='≤ 1.5'),
}


def rate_bytes(text):
    scale = {'k': 1 << 10, 'm': 1 << 20, 'g': 1 << 30}.get(text[-1:].lower(), 1)
    return float(text.rstrip('kKmMgG')) * scale


class Proxy:
    """One link_proxy in front of PORT for the length of a `with` block;
    .stats holds its counts afterwards."""

    def __init__(self, binary, upstream, rtt, per, total):
        self.cmd = [binary, '--upstream', str(upstream), '--rtt', str(rtt), '--per-conn-rate', per,
                    '--total-rate', total, '--max-seconds', '1800']
        self.stats = {}

    def __enter__(self):
        self.proc = subprocess.Popen(self.cmd, stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        return self

    def __exit__(self, *_):
        self.proc.send_signal(signal.SIGTERM)
        out, _ = self.proc.communicate(timeout=30)
        lines = [l for l in out.splitlines() if l.startswith('{')]
        self.stats = json.loads(lines[-1]) if lines else {}


class Nginx(stream.Nginx):
    def __init__(self, serve, state, root, options=()):
        self.serve, self.state = serve, Path(state)
        shutil.rmtree(self.state, ignore_errors=True)
        self.state.mkdir(parents=True)
        cmd = [serve, 'start', str(state), str(root), '0', *options]
        self.port = int(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split()[0])


def make_link_archive(path, mib):
    """~mib MiB in 4 MiB files of random bytes, stored: the transfer sets the pace."""
    if path.exists():
        return
    rng = random.Random(4096)
    part = path.with_suffix('.part')
    with zipfile.ZipFile(part, 'w', allowZip64=True) as z:
        for i in range(max(1, mib // 4)):
            info = zipfile.ZipInfo(f'data/chunk{i:03}.bin', date_time=(2024, 5, 17, 12, 0, 0))
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, rng.randbytes(4 * MIB))
    part.rename(path)


def curl_times(url):
    """(time to the first byte, total), as curl measures them."""
    out = subprocess.run(['curl', '-sf', '-o', '/dev/null', '-w', '%{time_starttransfer} %{time_total}', url],
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def self_check(a, nginx, www):
    """The proxy against its own numbers, each case once."""
    probe = www / 'link-check.bin'
    if not probe.exists() or probe.stat().st_size != 64 * MIB:
        probe.write_bytes(random.Random(64).randbytes(64 * MIB))
    (www / 'link-tiny.txt').write_text('tiny\n')
    url = '/link-check.bin'
    size = 64 * MIB
    cases = []

    def one(name, link, expected, parallel=1, path=url, ttfb=False):
        with Proxy(a.proxy, nginx.port, *link) as p:
            full = f'http://127.0.0.1:{p.port}{path}'
            if parallel == 1:
                first, total = curl_times(full)
                got = [first if ttfb else total]
            else:
                procs = [subprocess.Popen(['curl', '-sf', '-o', '/dev/null', '-w', '%{time_total}', full],
                                          stdout=subprocess.PIPE, text=True) for _ in range(parallel)]
                got = [float(pr.communicate(timeout=120)[0]) for pr in procs]
        for g in got:
            cases.append({'case': name, 'expected_s': expected, 'measured_s': g,
                          'error': g / expected - 1, 'proxy': p.stats})
            print(f'  {name:<52} {expected:8.3f} {g:9.3f} {100 * (g / expected - 1):+7.1f} %')

    print('\nlink_proxy against its own numbers (curl, one run each)')
    print(f'  {"case":<52} {"expected":>8} {"measured":>9} {"error":>9}')
    rtt = 40
    one('first byte, 40 ms (connect + request = 2 RTT)', (rtt, '8m', '64m'), 2 * rtt / 1000,
        path='/link-tiny.txt', ttfb=True)
    one('64 MiB, 40 ms, 8m per connection, 64m in total', (rtt, '8m', '64m'),
        2 * rtt / 1000 + size / rate_bytes('8m'))
    one('two at once, each', (rtt, '8m', '64m'), 2 * rtt / 1000 + size / rate_bytes('8m'), parallel=2)
    one('64 MiB, no delay, 64m in total only', (0, '0', '64m'), size / rate_bytes('64m'))
    one('two at once, no delay, 64m in total only, each', (0, '0', '64m'), 2 * size / rate_bytes('64m'),
        parallel=2)
    return cases


def run_native(cmd):
    """stream_bench's run with its peak memory from /usr/bin/time: Linux keeps
    ru_maxrss across exec, so the program's own figure would include this
    Python process, whose fork it was started from."""
    with tempfile.NamedTemporaryFile('r', suffix='.time') as t:
        res = stream.run_ours(['/usr/bin/time', '-f', '%M', '-o', t.name] + cmd)
        res['peak_rss_bytes'] = int(t.read().split()[-1]) * 1024
    return res


def summary(runs):
    s = stream.summary(runs)
    s['connections_at_once'] = max(r['proxy'].get('max_at_once', 0) for r in runs)
    s['connections_opened'] = max(r['proxy'].get('accepted', 0) for r in runs)
    s['proxy_cpu_median_s'] = statistics.median(r['proxy'].get('cpu_s', 0) for r in runs)
    return s


def run_row(a, name, row, www, work):
    out, temp = work / 'out', work / 'tmp'
    archive = www / f'{row["archive"]}.zip'
    size = archive.stat().st_size
    link = (row['rtt'], row['per'], row['total'])
    nginx = Nginx(a.serve, work / f'nginx-{name}', www, [f'conns={row["conns"]}'] if 'conns' in row else [])
    runs = {k: [] for k in row['cmds']}
    try:
        def once(kind, path):
            with Proxy(a.proxy, nginx.port, *link) as p:
                url = f'http://127.0.0.1:{p.port}/{path}'
                if kind == 'curl':
                    res = stream.run_curl(url)
                elif kind == 'streamed':
                    res = run_native([a.native, url, str(out), '--temp', str(temp), '--size', str(size)])
                else:
                    res = stream.run_ours([a.wine, a.windows, url, wine_path(out), '--temp', wine_path(temp),
                                           '--size', str(size)])
            res['proxy'] = p.stats
            return res

        if name == 'repair':
            # The installed folder of one version, the other one served, swapped each round.
            changed = work / f'{archive.stem}-changed.zip'
            names = stream.changed_copy(archive, changed)
            versions = [archive, changed]
            served = www / f'{archive.stem}-r.zip'
            repaired = work / 'repaired'
            if served.exists():
                served.unlink()
            os.link(versions[0], served)
            stream.fresh(repaired, temp)
            stream.run_ours([a.native, f'http://127.0.0.1:{nginx.port}/{served.name}', str(repaired),
                             '--temp', str(temp)])
            for r in range(a.warmup + a.rounds):
                now = versions[(r + 1) % 2]
                served.unlink()
                os.link(now, served)
                stream.fresh(temp)
                before = nginx.served()
                with Proxy(a.proxy, nginx.port, *link) as p:
                    res = run_native([a.native, f'http://127.0.0.1:{p.port}/{served.name}', str(repaired),
                                      '--temp', str(temp)])
                res['proxy'] = p.stats
                res['served_bytes'] = nginx.served() - before
                stream.check_changed(now, repaired, names)
                if r >= a.warmup:
                    runs['streamed'].append(res)
            shutil.rmtree(repaired, ignore_errors=True)
        else:
            def one(kind):
                stream.fresh(out, temp)
                before = nginx.served()
                res = once(kind, archive.name)
                res['served_bytes'] = nginx.served() - before
                if kind != 'curl':
                    verify(archive, out, kind)
                return res
            runs.update(interleaved(row['cmds'], a.warmup, a.rounds, one))
    finally:
        nginx.stop()
    cell = {'link': {'rtt_ms': row['rtt'], 'per_connection_rate': row['per'], 'total_rate': row['total'],
                     'server_connections': row.get('conns', 0)},
            'archive': archive.name, 'archive_bytes': size}
    line_s = size / rate_bytes(row['total'])
    cell['line_limit_s'] = line_s
    for kind, xs in runs.items():
        cell[kind] = summary(xs)
        cell[kind]['ratio_to_line'] = cell[kind]['median_s'] / line_s
    if 'curl' in runs:
        for kind in runs:
            cell[kind]['ratio_to_curl'] = cell[kind]['median_s'] / cell['curl']['median_s']
    if name == 'repair':
        cell['streamed']['served_ratio'] = cell['streamed']['served_bytes'] / size
    print(f'\n{name}: {archive.name} ({size / MIB:.0f} MiB), rtt {row["rtt"]} ms, {row["per"]} per connection, '
          f'{row["total"]} in total' + (f', 503 past {row["conns"]} connections' if 'conns' in row else '')
          + f'; line limit {line_s:.2f} s')
    print(f'  {"":<14} {"median s":>9} {"min–max s":>17} {"÷ line":>7} {"÷ curl":>7} {"peak RSS":>10} '
          f'{"served":>10} {"conns":>7}')
    for kind in runs:
        v = cell[kind]
        print(f'  {kind:<14} {v["median_s"]:9.3f} {v["min_s"]:8.3f}–{v["max_s"]:<8.3f} {v["ratio_to_line"]:7.3f} '
              f'{(format(v["ratio_to_curl"], "7.3f") if "ratio_to_curl" in v else "      –")} {v.get("peak_rss_bytes", 0) / MIB:6.1f} MiB '
              f'{v["served_bytes"] / MIB:6.1f} MiB {v["connections_at_once"]:>3}/{v["connections_opened"]:<3}')
    return cell


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--proxy', required=True)
    install_args(p)
    p.add_argument('--rows', default='check,' + ','.join(ROWS))
    p.add_argument('--link-mib', type=int, default=100)
    p.add_argument('--json', required=True)
    a = p.parse_args()

    work = Path(a.work)
    www = work / 'www'
    www.mkdir(parents=True, exist_ok=True)
    make_link_archive(work / f'link-{a.link_mib}.zip', a.link_mib)
    for name, src in (('link.zip', work / f'link-{a.link_mib}.zip'), ('small.zip', Path(a.cache) / 'small.zip')):
        if (www / name).exists():
            (www / name).unlink()
        os.link(src, www / name)
    chosen = [x for x in a.rows.split(',') if x]
    load = os.getloadavg()
    figures = {'units': 'seconds and bytes; rates as nginx writes them (k = 1024, m = 1024²) per second',
               'load_average_at_start': load[0], 'rows': {}}
    print(f'\nthe online install over a simulated link (link_proxy in front of nginx on 127.0.0.1); '
          f'load average {load[0]:.1f} on {os.cpu_count()} cores')
    if 'check' in chosen:
        nginx = Nginx(a.serve, work / 'nginx-check', www)
        try:
            figures['check'] = self_check(a, nginx, www)
        finally:
            nginx.stop()
    for name in chosen:
        if name == 'check':
            continue
        row = ROWS[name]
        if 'streamed-wine' in row['cmds'] and not a.windows:
            print(f'\n{name}: skipped (no Windows build or Wine left out)')
            continue
        figures['rows'][name] = run_row(a, name, row, www, work)

    print('\n  figure' + ' ' * 76 + 'goal    today')
    for name, row in ROWS.items():
        cell = figures['rows'].get(name)
        who = row['cmds'][0]
        today = f'{cell[who][row["key"]]:.3f}' if cell else 'not run'
        print(f'  {row["figure"]:<82} {row["goal"]:<7} {today}')
    measured = {k: [c[k] for c in figures['rows'].values() if k in c] for k in ('streamed', 'streamed-wine')}
    both = measured['streamed'] + measured['streamed-wine']
    if both:
        print(f'  {"connections at once / opened per install (the most of any row)":<82} {"≤ 8/24":<7} '
              f'{max(v["connections_at_once"] for v in both)}/{max(v["connections_opened"] for v in both)}')
    for kind, runs in measured.items():
        if runs:
            print(f'  {"peak memory, " + kind + ", MiB (the most of any row)":<82} {"+16 MiB":<7} '
                  f'{max(v["peak_rss_bytes"] for v in runs) / MIB:.1f}')
    shutil.rmtree(work / 'out', ignore_errors=True)
    write_json(os.path.dirname(a.json), Path(a.json).stem, figures)


if __name__ == '__main__':
    main()
