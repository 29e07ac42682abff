#!/usr/bin/env bash
# Seeds: a bare stub, an online and an offline package (footers the fuzzer
# would never find by chance), and two packages signed for real: a tiny PE
# with a footer, then an Authenticode table after it (one aligned, one with
# the signer's zero padding between footer and table).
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'void start(void) {}\n' > "$work/tiny.c"
x86_64-w64-mingw32-gcc-posix -nostdlib -nostartfiles -e start -s -Os -o "$work/tiny.exe" "$work/tiny.c"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvan Fuzz Seed" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
python3 - "$work" <<'PY'
import struct, sys, os
work = sys.argv[1]
def text(s, units):
    b = s.encode('utf-16-le')[: (units - 1) * 2]
    return b + b'\0' * (units * 2 - len(b))
def footer(kind, off, size, exe, main, msize):
    return (struct.pack('<IIQQ', 0x55746D45, kind, off, size) + text(exe, 64) + text('D:\\Jogos', 260)
            + text(main, 512) + struct.pack('<Q', msize) + text('', 512) + struct.pack('<Q', 0))
pe = open(os.path.join(work, 'tiny.exe'), 'rb').read()
open(os.path.join(work, 'online.exe'), 'wb').write(pe + footer(1, 0, 0, 'Jogo.exe', 'https://h/m.zip', 600))
# Five embedded bytes: the signer pads the footer's end to a multiple of 8.
open(os.path.join(work, 'offline.exe'), 'wb').write(pe + b'PK\x05\x06\0' + footer(0, len(pe), 5, '', '', 0))
PY
for kind in online offline; do
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n Korvan \
    -in "$work/$kind.exe" -out "$out/signed-$kind" >/dev/null
done
