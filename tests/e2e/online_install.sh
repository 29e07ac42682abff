#!/usr/bin/env bash
# An online package against a loopback server, sound box ticked: the classic
# window (490 x 570) downloads and installs both archives, then the success
# box; both archives' files are installed and no download is left behind.
# The main archive's connection breaks off half-way twice: the download
# resumes where it stopped, says so in the log, and still installs.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start online_install

make_game
mkdir "$work/site"
cp "$work"/KorvanDemo-main.zip "$work"/KorvanDemo-sound.zip "$work/site/"
timeout 300 python3 -u "$(dirname "$0")/lib/cutting_server.py" "$work/site" /KorvanDemo-main.zip 2 \
  > "$work/server.log" 2>&1 &
server_pid=$!
wait_for "the archive server" 10 grep -q '^port [0-9]' "$work/server.log" || fail "no server"
port=$(sed -n 's/^port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
url="http://127.0.0.1:$port"
launch_online "$work/KorvanSetup-online.exe"
check 's["client"]["w"] == 490 and s["client"]["h"] == 570 and centred()' "client 490 x 570, centred"
check 'status == "Pronto pra instalar."' "ready status"
check 'texts[:2] == ["Opções de download", "Baixar sons do jogo (opcional)"]' "download options first"
check 'ctl(IDC_SOUND)["check"] == 1 and ctl(IDC_SOUND)["enabled"]' "sound box ticked and enabled"
shot ready

click_control $IDC_INSTALL
follow_run 180
check 'box["caption"] == "Korvan instalado" and box["text"] == "Instalação concluída em C:\\Korvan"' \
  "the success box"
check 'status == "Instalação concluída!" and ctl(IDC_PROGRESS)["pos"] == 100' "final status and a full bar"
check 'log_lines[-1] == "[OK] Instalação concluída em C:\\Korvan"' "the log ends with the result"
check 'sum(l.startswith("Baixando de ") for l in log_lines) == 2' "both archives downloaded"
check 'sum(l.startswith("  Conexão interrompida; retomando a partir de ") for l in log_lines) == 2' \
  "two resumes in the log"
shot done
click_box_ok
wait_state "the inputs to come back" 20 'box is None and ctl(IDC_SOUND)["enabled"] and ctl(IDC_INSTALL)["enabled"]'

expect_extracted "$work/KorvanDemo-main.zip" "$WINEPREFIX/drive_c/Korvan"
expect_extracted "$work/KorvanDemo-sound.zip" "$WINEPREFIX/drive_c/Korvan"
[ "$(grep -c 'GET /KorvanDemo-main.zip 20[06]' "$work/server.log")" = 3 ] ||
  fail "main archive not asked for three times (two cuts, one resume each)"
grep -q 'GET /KorvanDemo-sound.zip' "$work/server.log" || fail "sound archive not requested"
[ -f "$desktop_dir/Korvan.lnk" ] && [ -f "$programs_dir/Korvan/Korvan.lnk" ] || fail "shortcuts missing"
for f in Korvan_Main Korvan_Sound; do
  ! compgen -G "$temp_dir/$f*" >/dev/null || fail "$f* was left in the temporary folder"
done

click_close_box
expect_exit_zero 15
note "online package: main and sound archives installed"
