"""Compares the figures in results.json with the goals table of
bench/README.md and says which are met, which are missed and which were not
measured in this run. Never fails the run: on a noisy machine a missed goal
is something to look at, not a broken build.

A goal row is `| what | `PATH` | GOAL |`. PATH walks results.json by keys
joined with ' > '; a key with '*' matches keys as a shell pattern does
('*' any key, '*-repair@100m'), and each match is judged on its own. GOAL is '<= N' or '>= N' (N may end in KiB/MiB/GiB), or
'<= `PATH2` + N', where PATH2 may use $1, $2 … for the keys the patterns matched.

  python3 bench/lib/goals.py build/bench/results.json bench/README.md"""
import fnmatch, json, re, sys
from pathlib import Path

UNITS = {'': 1, 'KiB': 2**10, 'MiB': 2**20, 'GiB': 2**30}
ROW = re.compile(r'^\|\s*(?P<what>[^|]+?)\s*\|\s*`(?P<path>[^`]+)`\s*\|\s*(?P<goal>[^|]+?)\s*\|\s*$')
GOAL = re.compile(r'^(?P<op><=|>=|≤|≥)\s*(?:`(?P<ref>[^`]+)`\s*\+\s*)?(?P<n>[-0-9.]+)\s*(?P<unit>KiB|MiB|GiB)?$')


def walk(node, keys, bound=()):
    """Yields (value, the keys the '*'s matched) for every match of keys."""
    if not keys:
        yield node, bound
        return
    if not isinstance(node, dict):
        return
    head, rest = keys[0], keys[1:]
    if '*' in head:
        for k, v in node.items():
            if fnmatch.fnmatchcase(k, head):
                yield from walk(v, rest, bound + (k,))
    elif head in node:
        yield from walk(node[head], rest, bound)


def lookup(root, path):
    found = list(walk(root, [k.strip() for k in path.split('>')]))
    return found[0][0] if len(found) == 1 else None


def judge(root, path, goal):
    """Rows of (label, value, limit, verdict) for one goal."""
    m = GOAL.match(goal)
    if not m:
        return [(path, None, None, f'unreadable goal: {goal}')]
    n = float(m['n']) * UNITS[m['unit'] or '']
    rows = []
    for value, bound in walk(root, [k.strip() for k in path.split('>')]):
        if not isinstance(value, (int, float)):
            continue
        limit = n
        if m['ref']:
            ref = m['ref']
            for i, b in enumerate(bound, 1):
                ref = ref.replace(f'${i}', b)
            base = lookup(root, ref)
            if not isinstance(base, (int, float)):
                rows.append((' / '.join(bound) or path, value, None, 'not measured'))
                continue
            limit = base + n
        below = m['op'] in ('<=', '≤')
        ok = value <= limit if below else value >= limit
        rows.append((' / '.join(bound), value, limit, 'met' if ok else 'MISSED'))
    return rows or [('', None, None, 'not measured')]


def shown(x, unit):
    return f'{x / UNITS[unit]:.4g} {unit}' if unit else f'{x:.4g}'


def main():
    results, readme = Path(sys.argv[1]), Path(sys.argv[2])
    root = json.loads(results.read_text()).get('benchmarks', {}) if results.exists() else {}
    missed = 0
    print('\ngoals (bench/README.md) against this run:')
    for line in readme.read_text().splitlines():
        m = ROW.match(line)
        if not m or m['path'].startswith('PATH'):
            continue
        for where, value, limit, verdict in judge(root, m['path'], m['goal']):
            label = m['what'] + (f' [{where}]' if where else '')
            if value is None:
                print(f'  {verdict:<12} {label}')
                continue
            missed += verdict == 'MISSED'
            unit = (GOAL.match(m['goal'])['unit'] or '')
            print(f'  {verdict:<12} {label}: {shown(value, unit)} (goal {m["goal"].split()[0]} {shown(limit, unit)})')
    print(f'  {missed} missed' if missed else '  none missed')


if __name__ == '__main__':
    main()
