#!/usr/bin/env python3
"""The benchmark archives, deterministic and cached:
  big.zip    ~600 MiB in ~2,000 files, 60 % compressible / 40 % random
  small.zip  20,000 files of 1-8 KiB in nested folders
Usage: make_archives.py FOLDER [big|small ...]"""
import os, random, sys, zipfile

folder = sys.argv[1]
which = sys.argv[2:] or ["big", "small"]
os.makedirs(folder, exist_ok=True)
stamp = (2026, 12, 1, 12, 0, 0)


def write(name, files):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        return
    tmp = path + ".partial"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for entry, data in files:
            info = zipfile.ZipInfo(entry, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    os.replace(tmp, path)


def big():
    rng = random.Random(600)
    text = (b"Korvan world data: regions, quests, items and dialogue lines. " * 64)
    for i in range(2000):
        size = rng.randint(160, 470) * 1024  # ~315 KiB on average -> ~600 MiB
        if i % 5 < 3:  # 60 % of the files compress well
            body = (text * (size // len(text) + 1))[:size]
        else:
            body = rng.randbytes(size)
        yield f"data/pack{i // 100:02}/file{i:04}.bin", body
    yield "Launcher.exe", b"MZ" + rng.randbytes(200000)


def small():
    rng = random.Random(20000)
    for i in range(20000):
        size = rng.randint(1024, 8192)
        half = size // 2
        body = rng.randbytes(half) + bytes(size - half)
        yield f"assets/{i % 20:02}/{(i // 20) % 50:02}/item{i:05}.dat", body
    yield "Launcher.exe", b"MZ" + rng.randbytes(5000)


for name in which:
    write(name + ".zip", {"big": big, "small": small}[name]())
    print(os.path.join(folder, name + ".zip"))
