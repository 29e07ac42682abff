#!/usr/bin/env bash
# The bare stub (no footer) under Wine: a captioned window with a 490 x 220
# client area, shown at once, holding only the "not configured" notice.
set -euo pipefail
source "$(dirname "$0")/lib/gui.sh"
e2e_start stub_unconfigured

cp "$stub" "$work/KorvanSetup.exe"
launch "$work/KorvanSetup.exe"
wait_state "the notice window" 30 's["found"] and s["visible"]'
check 's["title"] == "Korvan — Instalador"' "window title"
check 's["client"]["w"] == 490 and s["client"]["h"] == 220' "client area 490 x 220"
check 's["style"] & 0x00CA0000 == 0x00CA0000 and not s["style"] & 0x00050000' \
  "caption, system menu and minimise box; no maximise box, no sizing border"
check 'centred()' "centred on the screen"
check 'texts == ["Instalador não configurado",
                 "Este instalador não tem nenhuma configuração embutida.\r\n\r\n"
                 "Gere um instalador de verdade pelo Shipwright, aba \"Instalador Online\" ou "
                 "\"Instalador Offline\"."]' "only the group box and the notice"
check '[c["class"] for c in controls] == ["Button", "Static"] and controls[0]["style"] & 0xF == 7' \
  "no button besides the group box"
shot window

click_close_box
expect_exit_zero 15
note "bare stub: notice window 490 x 220, closed with exit code 0"
