#!/usr/bin/env bash
# An online package whose main archive answers 404: the failure box with the
# downloader's message, the failure status, and every input usable again.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start online_404

make_game
mkdir "$work/site"
cp "$work/KorvanDemo-sound.zip" "$work/site/"
serve "$work/site"
url="http://127.0.0.1:$port"
launch_online "$work/KorvanSetup-online.exe" --main-size 123456
click_control $IDC_INSTALL
follow_run 120
message="Falha ao baixar: HTTP 404 em $url/KorvanDemo-main.zip"
check "box['caption'] == 'Falha ao instalar' and box['text'] == '$message'" "the failure box"
check 'status == "Falha na instalação."' "failure status"
check "log_lines[-1] == '[ERRO] $message'" "the log ends with the failure"
shot failed
click_box_ok
wait_state "every input usable again" 20 \
  'box is None and all(ctl(i)["enabled"] for i in (IDC_SOUND, IDC_DIR, IDC_BROWSE, IDC_INSTALL))'
# The run stops at its first failure: one request, for the main archive.
requests=$(grep -c '"GET ' "$work/server.log" || true)
[ "$requests" = 1 ] && grep -q '"GET /KorvanDemo-main.zip HTTP/1.1" 404' "$work/server.log" ||
  fail "expected one request, the main archive's: $(grep '"GET ' "$work/server.log")"
[ ! -e "$desktop_dir/Korvan.lnk" ] || fail "a shortcut was made for a failed installation"

click_close_box
expect_exit_zero 15
note "404: reported as \"$message\""
