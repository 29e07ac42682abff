#!/usr/bin/env python3
"""Writes the small demo game used by scripts/demo: a main client archive and
a sound archive, deterministic, a few hundred KB each."""
import random, sys, zipfile, pathlib

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
rng = random.Random(2026)
stamp = (2026, 12, 1, 12, 0, 0)

def add(z, name, data):
    info = zipfile.ZipInfo(name, stamp)
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, data)

launcher = sys.argv[2] if len(sys.argv) > 2 else None
with zipfile.ZipFile(out / "KorvanDemo-main.zip", "w") as z:
    add(z, "Launcher.exe", pathlib.Path(launcher).read_bytes() if launcher else b"MZ demo launcher")
    add(z, "Korvan.ini", "[Client]\nLanguage=pt-BR\nServer=demo.korvan.example\n")
    for i in range(24):
        add(z, f"data/maps/region{i:02}.dat", bytes(rng.getrandbits(8) for _ in range(6000)) + b"\0" * 20000)
    add(z, "data/README.txt", "Korvan demo client\n" * 200)
with zipfile.ZipFile(out / "KorvanDemo-sound.zip", "w") as z:
    for i in range(12):
        add(z, f"sound/ambient{i:02}.ogg", bytes(rng.getrandbits(8) for _ in range(16000)))
print(out / "KorvanDemo-main.zip")
