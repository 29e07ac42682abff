#!/usr/bin/env python3
"""Builds the extraction benchmark's archives, deterministically, into a folder.

big.zip:   ~600 MiB in ~2,000 files; 60 % of the bytes compressible text
           (deflated), 40 % random (stored, as zip tools store what does not
           shrink).
small.zip: 20,000 files of 1-8 KiB in nested folders, same mix.
few.zip:   2,000 files made the same way, for runs that pay a fixed cost per
           file (the model of a costly close).
All carry directory entries, as archives made by zip tools usually do.
"""
import random
import sys
import zipfile
from pathlib import Path

DATE = (2024, 5, 17, 12, 0, 0)
MIB = 1024 * 1024


def corpus(rng, size):
    words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 11)))
             for _ in range(3000)]
    parts, n = [], 0
    while n < size:
        line = ' '.join(rng.choices(words, k=rng.randint(4, 14)))
        line += f' {rng.randint(0, 99999)} {rng.random():.6f}\n'
        parts.append(line)
        n += len(line)
    return ''.join(parts).encode()[:size]


def add_dir(z, name):
    info = zipfile.ZipInfo(name, date_time=DATE)
    info.external_attr = (0o40755 << 16) | 0x10
    z.writestr(info, b'')


def add_file(z, name, data, compressible):
    info = zipfile.ZipInfo(name, date_time=DATE)
    info.external_attr = 0o100644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED if compressible else zipfile.ZIP_STORED
    z.writestr(info, data)


def content(rng, text, size, compressible):
    if not compressible:
        return rng.randbytes(size)
    start = rng.randrange(0, len(text) - size)
    return text[start:start + size]


def big(path):
    rng = random.Random(600)
    text = corpus(rng, 16 * MIB)
    count, total = 2000, 600 * MIB
    weights = [rng.lognormvariate(0, 1.0) for _ in range(count)]
    scale = total / sum(weights)
    sizes = [max(1024, min(8 * MIB, int(w * scale))) for w in weights]
    with zipfile.ZipFile(path, 'w', allowZip64=True) as z:
        for d in range(20):
            add_dir(z, f'data/pak{d:02}/')
            for i in range(d, count, 20):
                # Two files in five random: 40 % of files, and of bytes on average.
                compressible = i % 5 not in (1, 3)
                add_file(z, f'data/pak{d:02}/file{i:04}.bin', content(rng, text, sizes[i], compressible),
                         compressible)


def small(path, seed=20000, folders=20):
    rng = random.Random(seed)
    text = corpus(rng, 4 * MIB)
    n = 0
    with zipfile.ZipFile(path, 'w', allowZip64=True) as z:
        for a in range(folders):
            add_dir(z, f'assets/a{a:02}/')
            for b in range(10):
                add_dir(z, f'assets/a{a:02}/b{b}/')
                for c in range(100):
                    compressible = n % 5 not in (1, 3)
                    size = rng.randint(1024, 8192)
                    add_file(z, f'assets/a{a:02}/b{b}/f{n:05}.dat', content(rng, text, size, compressible),
                             compressible)
                    n += 1


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, build in (('big.zip', big), ('small.zip', small),
                        ('few.zip', lambda p: small(p, seed=2000, folders=2))):
        target = out / name
        if not target.exists():
            print(f'generating {target}', file=sys.stderr)
            partial = target.with_suffix('.part')
            build(partial)
            partial.rename(target)


if __name__ == '__main__':
    main()
