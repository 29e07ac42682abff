#!/usr/bin/env python3
"""Archives past the 32-bit limits, built once into a folder, and a check of
what an extraction made of them.

huge-entry.zip:  one deflated entry of 5 GiB (text; the archive stays small).
big-archive.zip: 4.8 GiB of stored random data in two entries, then a small
                 entry whose local header sits past 4 GiB.
"""
import random
import sys
import zipfile
import zlib
from pathlib import Path

GIB = 1 << 30
MIB = 1 << 20
DATE = (2024, 5, 17, 12, 0, 0)


def entry(name, method):
    info = zipfile.ZipInfo(name, date_time=DATE)
    info.compress_type = method
    info.external_attr = 0o100644 << 16
    return info


def huge_entry(path):
    line = b''.join(b'%06d linha de texto para um arquivo enorme\n' % i for i in range(400))
    with zipfile.ZipFile(path, 'w', compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open(entry('huge.bin', zipfile.ZIP_DEFLATED), 'w', force_zip64=True) as f:
            written = 0
            block = line * (MIB // len(line) + 1)
            while written < 5 * GIB:
                n = min(len(block), 5 * GIB - written)
                f.write(block[:n])
                written += n


def big_archive(path):
    rng = random.Random(4800)
    with zipfile.ZipFile(path, 'w') as z:
        for name in ('a.bin', 'b.bin'):
            with z.open(entry(name, zipfile.ZIP_STORED), 'w', force_zip64=True) as f:
                for _ in range(2400):
                    f.write(rng.randbytes(MIB))
        z.writestr(entry('past-4-gib.txt', zipfile.ZIP_DEFLATED), b'after four gibibytes\n' * 100)


def check(archive, out):
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            path = Path(out) / info.filename
            crc, size = 0, 0
            with open(path, 'rb') as f:
                while chunk := f.read(16 * MIB):
                    crc = zlib.crc32(chunk, crc)
                    size += len(chunk)
            if size != info.file_size or crc != info.CRC:
                sys.exit(f'{path}: {size} bytes, CRC {crc:08x}; expected {info.file_size}, {info.CRC:08x}')
            print(f'  {info.filename}: {size} bytes at offset {info.header_offset}, CRC ok')


def main():
    if sys.argv[1] == 'make':
        out = Path(sys.argv[2])
        out.mkdir(parents=True, exist_ok=True)
        for name, build in (('huge-entry.zip', huge_entry), ('big-archive.zip', big_archive)):
            if not (out / name).exists():
                print(f'generating {out / name}', file=sys.stderr)
                build(out / (name + '.part'))
                (out / (name + '.part')).rename(out / name)
    else:
        check(sys.argv[2], sys.argv[3])


if __name__ == '__main__':
    main()
