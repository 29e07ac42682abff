#!/usr/bin/env bash
# An offline package under Wine, where WebView2 is missing: the classic window
# comes up centred; with an empty folder box Instalar only warns; then it runs
# the whole installation with the status line, bar and log moving, and ends
# with the success box; the game, both shortcuts and no temporary archive are
# left in the prefix.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start offline_install

# Enough entries that the run can be watched while it happens.
python3 - "$work/game.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Launcher.exe", b"MZ" + os.urandom(200000))
    z.writestr("Korvan.ini", "[Client]\nLanguage=pt-BR\n")
    for i in range(2500):
        z.writestr(f"data/pack{i // 100:02}/item{i:04}.dat", os.urandom(3000) + bytes(9000))
PY
"$pack" offline --stub "$stub" --zip "$work/game.zip" --exe-name Launcher.exe \
  --default-dir 'C:\Korvan' -o "$work/KorvanSetup-offline.exe" >/dev/null

launch "$work/KorvanSetup-offline.exe"
wait_state "the classic window" 60 's["found"] and s["visible"]'
check 's["client"]["w"] == 490 and s["client"]["h"] == 480' "client area 490 x 480"
check 'centred()' "centred on the screen"
check 's["style"] & 0x80000000 == 0 and s["style"] & 0x00CA0000 == 0x00CA0000' "captioned, no longer a popup"
check 'status == "Pronto pra instalar (offline)."' "ready status"
check 'ctl(IDC_SOUND) is None and ctl(IDC_DIR)["text"] == "C:\\Korvan" and ctl(IDC_PROGRESS)["pos"] == 0 and log == ""' \
  "no sound box, the proposed folder, empty bar and log"
check '"Opções de download" not in texts' "no download options offline"
shot ready

# An empty folder box (only Browse can change it; the probe empties it):
# Instalar warns and starts nothing.
timeout 20 "$wine" "$probe_exe" settext $IDC_DIR "" </dev/null >/dev/null 2>&1 || fail "could not empty the folder box"
wait_state "the folder box to be empty" 10 'ctl(IDC_DIR)["text"] == ""'
click_control $IDC_INSTALL
wait_state "the empty-folder warning" 20 'box is not None'
check 'box["caption"] == "Korvan Installer" and
       box["text"] == "Selecione a pasta de instalação antes de continuar."' "the warning box"
click_box_ok
wait_state "the warning to close" 20 'box is None'
check 'status == "Pronto pra instalar (offline)." and ctl(IDC_PROGRESS)["pos"] == 0 and log == "" and
       ctl(IDC_INSTALL)["enabled"] and ctl(IDC_DIR)["enabled"]' "nothing started"
timeout 20 "$wine" "$probe_exe" settext $IDC_DIR 'C:\Korvan' </dev/null >/dev/null 2>&1
wait_state "the folder back" 10 'ctl(IDC_DIR)["text"] == "C:\\Korvan"'

click_control $IDC_INSTALL
follow_run 180
check 'box["caption"] == "Korvan instalado" and box["text"] == "Instalação concluída em C:\\Korvan"' \
  "the success box"
check 'status == "Instalação concluída!" and ctl(IDC_PROGRESS)["pos"] == 100' "final status and a full bar"
check 'log_lines[-1].startswith("[OK] ") and log_lines[-1] == "[OK] Instalação concluída em C:\\Korvan"' \
  "the log ends with the result"
check '"Extração concluída." in log_lines' "extraction logged"
check 'not ctl(IDC_INSTALL)["enabled"] and not ctl(IDC_DIR)["enabled"]' "inputs stay disabled while the box is open"
check 'ctl(IDC_LOG)["selection"] == [len(log), len(log)]' "caret at the end of the log"
shot done
# The run was seen while it happened, not only at its end.
python3 - "$work/samples.txt" <<'PY' || exit 1
import sys
rows = [l.rstrip("\n").split("|") for l in open(sys.argv[1], encoding="utf-8")]
during = [r for r in rows[:-1] if r[0] != "Instalação concluída!"]
bars = sorted({int(r[1]) for r in rows})
if not any(0 < int(r[1]) < 100 for r in during):
    sys.exit(f"FAILED: the bar was not seen filling: {rows}")
if not any(r[0] == "Extraindo arquivos..." for r in during):
    sys.exit(f"FAILED: the status line did not move: {rows}")
print(f"  watched {len(rows)} states; bar went through {bars[:8]}...", file=sys.stderr)
PY

click_box_ok
wait_state "the box to close and the inputs to come back" 20 \
  'box is None and ctl(IDC_DIR)["enabled"] and ctl(IDC_BROWSE)["enabled"] and ctl(IDC_INSTALL)["enabled"]'

expect_extracted "$work/game.zip" "$WINEPREFIX/drive_c/Korvan"
[ -f "$desktop_dir/Korvan.lnk" ] || fail "no desktop shortcut"
[ -f "$programs_dir/Korvan/Korvan.lnk" ] || fail "no start-menu shortcut"
! compgen -G "$temp_dir/Korvan_Install*" >/dev/null || fail "the temporary archive was left behind"

click_close_box
expect_exit_zero 15
note "offline package: installed into C:\\Korvan with both shortcuts"
