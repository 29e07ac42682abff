#!/usr/bin/env bash
# Pause and Continue in the classic window, against nginx over HTTPS paced
# so that the download takes a while: the speed and time left show while it
# runs; Pausar lets go of the connection (nginx sends nothing more) and
# turns into Continuar; Continuar, pressed from the keyboard, asks for the
# rest from the next byte and the game installs whole.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start pause_continue

make_game
# Weight in the main archive: at the pace below its download takes ~10 s.
python3 - "$work/KorvanDemo-main.zip" <<'PY'
import random, sys, zipfile
rng = random.Random(38)
with zipfile.ZipFile(sys.argv[1], "a") as z:
    for i in range(5):
        info = zipfile.ZipInfo(f"data/textures/pack{i}.bin", (2026, 12, 1, 12, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, rng.randbytes(1 << 20))
PY
mkdir -p "$work/served"
cp "$work"/KorvanDemo-main.zip "$work"/KorvanDemo-sound.zip "$work/served/"

https_site "$work/served" 512k
served() { awk '{ s += $2 } END { print s + 0 }' "$access_log"; }

launch_online "$work/KorvanSetup-online.exe"
check 'ctl(IDC_PAUSE)["text"] == "Pausar" and not ctl(IDC_PAUSE)["enabled"]' "Pause there, off before a run"
check 'ctl(IDC_RATE)["text"] == ""' "no speed before a run"

click_control $IDC_INSTALL
wait_state "the download to run with its speed and time left" 60 \
  'box is None and status == "Baixando cliente principal..." and ctl(IDC_PAUSE)["enabled"] and "/s" in ctl(IDC_RATE)["text"] and "restante" in ctl(IDC_RATE)["text"]'
note "running: $(ask 'ctl(IDC_RATE)["text"]')"
shot running

click_control $IDC_PAUSE
wait_state "Pause to turn into Continue" 10 \
  'ctl(IDC_PAUSE)["text"] == "Continuar" and ctl(IDC_RATE)["text"] == "Download pausado."'
paused_pos=$(ask 'ctl(IDC_PROGRESS)["pos"]')
sleep 1.5  # the connection is let go within a second
held=$(served)
sleep 2
[ "$(served)" = "$held" ] || fail "nginx went on sending while paused ($held, then $(served) bytes)"
check 'ctl(IDC_PROGRESS)["pos"] == '"$paused_pos"' and status == "Baixando cliente principal..."' \
  "the bar and the step stay while paused"
note "paused at $paused_pos %; nginx had sent $held bytes and sent nothing more"
shot paused

# The button kept the focus after the click: Space presses it.
xdotool key space
wait_state "Continue to turn back into Pause" 10 \
  'ctl(IDC_PAUSE)["text"] == "Pausar" and ctl(IDC_RATE)["text"] != "Download pausado."'
follow_run 180
check 'box["caption"] == "Korvan instalado" and box["text"] == "Instalação concluída em C:\\Korvan"' \
  "the success box"
check 'not any("retomando" in l for l in log_lines)' "a pause is no broken connection"
check 'not ctl(IDC_PAUSE)["enabled"] and ctl(IDC_RATE)["text"] == ""' "Pause off and no speed after the run"
shot done
click_box_ok
wait_state "the inputs to come back" 20 'box is None and ctl(IDC_INSTALL)["enabled"]'
click_close_box
expect_exit_zero 15

expect_extracted "$work/KorvanDemo-main.zip" "$WINEPREFIX/drive_c/Korvan"
expect_extracted "$work/KorvanDemo-sound.zip" "$WINEPREFIX/drive_c/Korvan"
# The main archive's entries: one range until the pause, the rest after it
# from where the kept bytes end.
python3 - "$access_log" "$(stat -c %s "$work/KorvanDemo-main.zip")" <<'PY' || fail "the ranges do not add up"
import re, sys
log, size = sys.argv[1], int(sys.argv[2])
spans = []
for line in open(log):
    status, sent, uri, rng = (line.split() + [""])[:4]
    if uri != "/KorvanDemo-main.zip" or not rng.startswith("bytes=") or rng.startswith("bytes=-"):
        continue
    first, last = (int(x) for x in re.match(r"bytes=(\d+)-(\d+)", rng).groups())
    spans.append((first, last, int(sent), status))
if len(spans) != 2:
    sys.exit(f"FAILED: {len(spans)} entry ranges, not 2: {spans}")
(a, b, sent1, _), (k, b2, sent2, status2) = spans
twice = a + sent1 - k
print(f"  before the pause bytes={a}-{b} ({sent1} sent); after it bytes={k}-{b2} ({sent2} sent); "
      f"{twice} bytes came twice", file=sys.stderr)
if not (status2 == "206" and b2 == b and a < k <= a + sent1 and sent2 == b - k + 1):
    sys.exit("FAILED: Continue did not ask for exactly the rest")
PY
