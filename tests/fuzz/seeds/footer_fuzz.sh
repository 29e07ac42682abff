#!/usr/bin/env bash
# Seeds: a bare stub, an online and an offline package (footers the fuzzer
# would never find by chance).
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import struct, sys, os
out = sys.argv[1]
def text(s, units):
    b = s.encode('utf-16-le')[: (units - 1) * 2]
    return b + b'\0' * (units * 2 - len(b))
def footer(kind, off, size, exe, d, main, msize, sound, ssize):
    return (struct.pack('<IIQQ', 0x55746D45, kind, off, size) + text(exe, 64) + text(d, 260)
            + text(main, 512) + struct.pack('<Q', msize) + text(sound, 512) + struct.pack('<Q', ssize))
stub = b'MZ' + b'\0' * 62
open(os.path.join(out, 'stub'), 'wb').write(stub)
open(os.path.join(out, 'online'), 'wb').write(stub + footer(1, 0, 0, 'Korvan.exe', 'C:\\Korvan', 'https://h/m.zip', 600, 'https://h/s.zip', 300))
open(os.path.join(out, 'offline'), 'wb').write(stub + b'PK\x05\x06' + b'\0' * 18 + footer(0, 64, 22, '', '', '', 0, '', 0))
PY
