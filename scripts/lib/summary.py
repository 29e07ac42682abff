#!/usr/bin/env python3
"""Adds up the results every stage left in build/test-results and prints the
closing line. Gtest JSON reports, and plain '<passed> <failed> <skipped>'
count files from the other runners."""
import json, pathlib, sys

results = pathlib.Path(sys.argv[1])
passed = failed = skipped = 0
rows = []
for f in sorted(results.iterdir()):
    p = fl = sk = 0
    if f.suffix == ".json":
        data = json.loads(f.read_text())
        for suite in data.get("testsuites", []):
            for t in suite.get("testsuite", []):
                if t.get("result") == "SKIPPED" or t.get("status") == "NOTRUN":
                    sk += 1
                elif t.get("failures"):
                    fl += 1
                else:
                    p += 1
    elif f.suffix == ".counts":
        p, fl, sk = (int(x) for x in f.read_text().split()[:3])
    else:
        continue
    rows.append((f.stem, p, fl, sk))
    passed += p; failed += fl; skipped += sk

for name, p, fl, sk in rows:
    print(f"  {name:<28} {p:5} passed {fl:3} failed {sk:3} skipped")
print(f"{passed} passed, {failed} failed, {skipped} skipped")
sys.exit(1 if failed else 0)
