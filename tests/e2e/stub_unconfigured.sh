#!/usr/bin/env bash
# The bare stub (no footer) under Wine: a captioned window with a 490 x 220
# client area, shown at once, holding only the "not configured" notice; and
# the resources compiled into it.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start stub_unconfigured

# The stub carries every package; its room is budgeted (1 MiB).
size=$(stat -c %s "$stub")
[ "$size" -le 1048576 ] || fail "the stub is $size bytes, over its 1 MiB budget"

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

# Its resources: the five 32-bit icon images, the page exactly as built, and
# a manifest that asks for asInvoker and declares nothing else.
icons=$(cd "$work" && timeout 20 "$wine" "$probe_exe" resources KorvanSetup.exe . 2>/dev/null </dev/null) ||
  fail "the stub's resources could not be read"
[ "$icons" = '{"icons":[{"bits":32,"size":256},{"bits":32,"size":48},{"bits":32,"size":32},{"bits":32,"size":24},{"bits":32,"size":16}]}' ] ||
  fail "icon group 101: $icons"
cmp -s "$work/page.html" "$windows_build/tools/Installer/installer-page.html" ||
  fail "RCDATA 203 is not the built page"
grep -q 'level="asInvoker" uiAccess="false"' "$work/manifest.xml" || fail "manifest: no asInvoker"
! grep -qiE 'dpiAware|Common-Controls' "$work/manifest.xml" || fail "manifest declares more than asInvoker"
note "bare stub: notice window 490 x 220, closed with exit code 0; icon, page and manifest in place"
