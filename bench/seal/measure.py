"""korvan-pack seal vs sha256sum of the archive's files, interleaved, medians."""
import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import harness

results, pack, archive, work, rounds, warmup = sys.argv[1:7]
out = os.path.join(work, 'sealed.zip')
data = harness.compare(
    'korvan-pack seal vs sha256sum of the files (600 MiB, 2,000 files; goal: ratio <= 1.5)',
    {'sha256sum': f"cd '{work}/files' && find . -type f -print0 | xargs -0 sha256sum >/dev/null",
     'korvan-pack seal': f"'{pack}' seal '{archive}' -o '{out}' >/dev/null"},
    'sha256sum', rounds=int(rounds), warmup=int(warmup), prepare=f"rm -f '{out}'")
harness.write_json(results, 'seal', data)
