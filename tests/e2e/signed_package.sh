#!/usr/bin/env bash
# A package signed with Authenticode after composing still finds its footer,
# and its embedded archive copies out byte for byte. Needs the native and the
# Windows builds (the stub must be a real PE for the signer).
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
pack="$build/linux/tools/Packager/korvan-pack"
stub="$build/windows/tools/Installer/KorvanSetup.exe"
tests="$build/linux/tests/korvan_tests"
work="$build/e2e/signed"
rm -rf "$work"; mkdir -p "$work"; cd "$work"

python3 -c "
import zipfile, os
with zipfile.ZipFile('game.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('Launcher.exe', os.urandom(70000))
    z.writestr('data/readme.txt', 'Korvan ' * 1000)
"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvan Test Publisher" \
  -keyout key.pem -out cert.pem 2>/dev/null

"$pack" offline --stub "$stub" --zip game.zip --exe-name Launcher.exe -o unsigned.exe >/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Korvan" -in unsigned.exe -out signed.exe >/dev/null
"$pack" inspect signed.exe > inspect.txt
grep -q '^signed: *yes' inspect.txt
grep -q "^zipSize: *$(stat -c %s game.zip)\$" inspect.txt
[ "$(stat -c %s signed.exe)" -gt "$(stat -c %s unsigned.exe)" ]

# The library itself, on the signed file: readFooter and the embedded
# archive between the stub and the footer.
KORVAN_SIGNED_PACKAGE="$work/signed.exe" KORVAN_SIGNED_ZIP="$work/game.zip" \
  "$tests" --gtest_filter='SignedPackage.*' --gtest_brief=1 --gtest_fail_if_no_test_ran=1 >/dev/null

# verify: signed last, the footer lies inside the signed bytes.
"$pack" verify signed.exe > verify.txt || { cat verify.txt >&2; exit 1; }
grep -q '^  ok *signature *the footer lies inside the signed bytes' verify.txt

# A signed stub: composing from it breaks the signature, so we warn, and
# verify refuses the footer appended after the certificate table.
osslsigncode sign -certs cert.pem -key key.pem -in "$stub" -out signed-stub.exe >/dev/null
"$pack" online --stub signed-stub.exe --main-url https://h/m.zip --main-size 1 -o x.exe 2> warn.txt >/dev/null
grep -q 'the stub is signed' warn.txt
if "$pack" verify x.exe --no-network > late.txt; then cat late.txt >&2; exit 1; fi
grep -q '^  error *signature *the footer was appended after signing, after the certificate table' late.txt

# The footer slipped into the certificate table after signing (the table and
# the header's size grown to hold it): found, but not signed.
python3 - signed.exe unsigned.exe padded.exe <<'EOF'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
footer = open(sys.argv[2], 'rb').read()[-2736:]
pe = struct.unpack_from('<I', b, 0x3C)[0]
sec = pe + 24 + 112 + 4 * 8  # PE32+: the security directory
at, size = struct.unpack_from('<II', b, sec)
struct.pack_into('<I', b, sec + 4, size + len(footer))
struct.pack_into('<I', b, at, struct.unpack_from('<I', b, at)[0] + len(footer))  # dwLength
open(sys.argv[3], 'wb').write(b + footer)
EOF
if "$pack" verify padded.exe > padded.txt; then cat padded.txt >&2; exit 1; fi
grep -q 'inside the certificate table at byte [0-9]*: the signature does not cover it, and Windows rejects such a signature where the certificate padding check is on' padded.txt
echo "signed package: footer and embedded archive found; verify places the footer" >&2
