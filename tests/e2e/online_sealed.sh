#!/usr/bin/env bash
# An online package of sealed archives against nginx over HTTPS, whose CA
# only this prefix trusts: both archives stream in and install byte for
# byte, and the seal never reaches the server. Then one file on the server
# is forged with its size and CRC-32 kept: a run that must fetch it fails,
# naming the file, and the file never lands.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start online_sealed

make_game
# Noise deflates into stored blocks: a forger can change its bytes in place.
python3 - "$work/KorvanDemo-main.zip" <<'PY'
import random, sys, zipfile
rng = random.Random(37)
with zipfile.ZipFile(sys.argv[1], "a") as z:
    info = zipfile.ZipInfo("data/textures/pack0.bin", (2026, 12, 1, 12, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, rng.randbytes(1 << 20))
PY
for archive in main sound; do
  "$pack" seal "$work/KorvanDemo-$archive.zip" -o "$work/sealed.zip" >/dev/null ||
    fail "korvan-pack seal refused the $archive archive"
  mv "$work/sealed.zip" "$work/KorvanDemo-$archive.zip"
done
mkdir "$work/site"
cp "$work"/KorvanDemo-main.zip "$work"/KorvanDemo-sound.zip "$work/site/"

https_site "$work/site" 0

launch_online "$work/KorvanSetup-online.exe"
click_control $IDC_INSTALL
follow_run 180
check 'box["caption"] == "Korvan instalado" and box["text"] == "Instalação concluída em C:\\Korvan"' \
  "the sealed install succeeds"
check '[l.split("#")[1][:7] for l in log_lines if l.startswith("Baixando de ")] == ["sha256=", "sha256="]' \
  "both URLs carry their seal"
click_box_ok
wait_state "the inputs to come back" 20 'box is None and ctl(IDC_INSTALL)["enabled"]'
click_close_box
expect_exit_zero 15
expect_extracted "$work/KorvanDemo-main.zip" "$WINEPREFIX/drive_c/Korvan"
expect_extracted "$work/KorvanDemo-sound.zip" "$WINEPREFIX/drive_c/Korvan"
! grep -qi 'sha256' "$access_log" || fail "the seal reached the server: $(grep -i sha256 "$access_log" | head -1)"

# The forger: one byte of pack0.bin changed on the server, four more to keep
# its CRC-32; its size, the directory and the URL stay as they were.
python3 - "$work/site/KorvanDemo-main.zip" <<'PY'
import sys, zipfile, zlib
path = sys.argv[1]
data = zipfile.ZipFile(path).read("data/textures/pack0.bin")
table = []
for i in range(256):
    c = i
    for _ in range(8):
        c = 0xEDB88320 ^ (c >> 1) if c & 1 else c >> 1
    table.append(c)
forged = bytearray(data)
forged[100] ^= 0x5A
reg = 0xFFFFFFFF
for b in forged[:-4]:
    reg = (reg >> 8) ^ table[(reg ^ b) & 0xFF]
want, index = zlib.crc32(data) ^ 0xFFFFFFFF, [0] * 4
for k in range(3, -1, -1):
    index[k] = next(i for i in range(256) if table[i] >> 24 == want >> 24)
    want = ((want ^ table[index[k]]) << 8) & 0xFFFFFFFF
for k in range(4):
    forged[len(forged) - 4 + k] = (index[k] ^ reg) & 0xFF
    reg = (reg >> 8) ^ table[index[k]]
assert zlib.crc32(forged) == zlib.crc32(data) and forged != data
zip_bytes = bytearray(open(path, "rb").read())
for at in (100, len(data) - 4):
    around = bytes(data[at - 32:at + 4])
    where = zip_bytes.find(around)
    assert where >= 0 and zip_bytes.find(around, where + 1) < 0, "not stored verbatim"
    zip_bytes[where + 32:where + 36] = forged[at:at + 4]
open(path, "wb").write(zip_bytes)
PY
rm "$WINEPREFIX/drive_c/Korvan/data/textures/pack0.bin"
launch "$work/KorvanSetup-online.exe"
wait_state "the classic window" 60 's["found"] and s["visible"]'
click_control $IDC_INSTALL
follow_run 180
message="Falha ao extrair: o conteúdo de data/textures/pack0.bin não confere com o selo do zip: os arquivos não são os que este pacote foi feito para instalar"
check "box['caption'] == 'Falha ao instalar' and box['text'] == '$message'" "the forged file refused by name"
check "log_lines[-1] == '[ERRO] $message'" "the log ends with the refusal"
shot refused
click_box_ok
wait_state "the inputs to come back" 20 'box is None and ctl(IDC_INSTALL)["enabled"]'
click_close_box
expect_exit_zero 15
[ ! -e "$WINEPREFIX/drive_c/Korvan/data/textures/pack0.bin" ] || fail "the forged file landed"
compgen -G "$WINEPREFIX/drive_c/Korvan/data/textures/pack0.bin.korvan-part*" >/dev/null &&
  fail "a part file of the forged file was left"
note "sealed install over HTTPS; a forged file of the same size and CRC-32 refused by name"
