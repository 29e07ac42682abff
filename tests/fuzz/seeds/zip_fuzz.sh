#!/usr/bin/env bash
# Seeds: small valid archives of the shapes extraction meets (stored and
# deflated entries, folders with and without their own entries, empty ones,
# UTF-8 and code-page names, data descriptors, zip64 records, a hostile name).
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import io, os, sys, zipfile
out = sys.argv[1]
def info(name, method=zipfile.ZIP_DEFLATED):
    i = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
    i.compress_type = method
    i.external_attr = 0o644 << 16
    return i
def save(name, entries, zip64=False):
    with zipfile.ZipFile(os.path.join(out, name), 'w') as z:
        for n, data, method in entries:
            if n.endswith('/'):
                z.writestr(info(n, zipfile.ZIP_STORED), b'')
            else:
                with z.open(info(n, method), 'w', force_zip64=zip64) as f:
                    f.write(data)
text = b'linha de texto que comprime bem\n' * 40
save('mixed.zip', [('a/', b'', 0), ('a/b.txt', text, zipfile.ZIP_DEFLATED),
                   ('c.bin', bytes(range(256)), zipfile.ZIP_STORED), ('e.txt', b'', zipfile.ZIP_STORED)])
save('nested.zip', [('x/y/z/deep.txt', text, zipfile.ZIP_DEFLATED), ('top.txt', b'top', zipfile.ZIP_STORED)])
save('names.zip', [('a\u00e7\u00e3o/mapa.txt', b'm', zipfile.ZIP_STORED), ('../escape.txt', b'e', zipfile.ZIP_STORED)])
save('zip64.zip', [('big-record.txt', text, zipfile.ZIP_DEFLATED)], zip64=True)
save('empty.zip', [])
# Written to a stream that cannot seek: sizes go to data descriptors.
class Unseekable(io.RawIOBase):
    def __init__(self): self.buf = bytearray()
    def writable(self): return True
    def write(self, b): self.buf += b; return len(b)
u = Unseekable()
with zipfile.ZipFile(u, 'w') as z:
    with z.open(info('streamed.txt'), 'w') as f:
        f.write(text)
open(os.path.join(out, 'streamed.zip'), 'wb').write(bytes(u.buf))
# A name in a DOS code page: no UTF-8 flag, bytes that are not UTF-8.
raw = bytearray(open(os.path.join(out, 'nested.zip'), 'rb').read())
open(os.path.join(out, 'codepage.zip'), 'wb').write(bytes(raw).replace(b'top.txt', b't\x87p.txt'))
PY
