#!/usr/bin/env bash
# An online package against nginx over HTTPS, whose CA only this prefix
# trusts: the archives stream in by ranges and are extracted as they arrive,
# so no archive ever lands in the temporary folder and every answer is a 206.
# A second run over the installed folder, one file missing, fetches little
# more than that file and says how much it kept.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start online_stream

make_game
# Some weight in the main archive, so that a repair fetching a few KB stands
# out from the archive's tail and a download takes long enough to be seen.
python3 - "$work/KorvanDemo-main.zip" <<'PY'
import random, sys, zipfile
rng = random.Random(25)
with zipfile.ZipFile(sys.argv[1], "a") as z:
    for i in range(4):
        info = zipfile.ZipInfo(f"data/textures/pack{i}.bin", (2026, 12, 1, 12, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, rng.randbytes(1 << 20))
PY
mkdir "$work/site"
cp "$work"/KorvanDemo-main.zip "$work"/KorvanDemo-sound.zip "$work/site/"
main_size=$(stat -c %s "$work/KorvanDemo-main.zip")

https_site "$work/site" 512k

# Anything named like a downloaded archive in the temporary folder, noted
# while the runs go.
( while :; do
    compgen -G "$temp_dir/Korvan_Main*" || true
    compgen -G "$temp_dir/Korvan_Sound*" || true
    sleep 0.05
  done ) > "$work/temp-seen.txt" &
watch_pid=$!

launch_online "$work/KorvanSetup-online.exe"
check 'status == "Pronto pra instalar."' "ready status"
check 'ctl(IDC_SOUND)["check"] == 1 and ctl(IDC_SOUND)["enabled"]' "sound box ticked and enabled"
shot ready

click_control $IDC_INSTALL
wait_state "the download under way" 60 \
  'box is None and status == "Baixando cliente principal..." and 0 < ctl(IDC_PROGRESS)["pos"] < 100'
shot downloading
follow_run 180
check 'box["caption"] == "Korvan instalado" and box["text"] == "Instalação concluída em C:\\Korvan"' \
  "the success box"
check 'status == "Instalação concluída!" and ctl(IDC_PROGRESS)["pos"] == 100' "final status and a full bar"
check 'log_lines[-1] == "[OK] Instalação concluída em C:\\Korvan"' "the log ends with the result"
check '[l for l in log_lines if l.startswith("Baixando de ")] == ["Baixando de %s/KorvanDemo-%s.zip ..." % ("'"$url"'", a) for a in ("main", "sound")]' \
  "both archives fetched from nginx by name"
check 'log_lines.count("Download concluído.") == 2 and log_lines.count("Extração concluída.") == 2' \
  "each archive downloaded and extracted"
check 'not any("já instalados" in l or "retomando" in l for l in log_lines)' "a clean first install"
shot done
click_box_ok
wait_state "the inputs to come back" 20 'box is None and ctl(IDC_SOUND)["enabled"] and ctl(IDC_INSTALL)["enabled"]'
click_close_box
expect_exit_zero 15

expect_extracted "$work/KorvanDemo-main.zip" "$WINEPREFIX/drive_c/Korvan"
expect_extracted "$work/KorvanDemo-sound.zip" "$WINEPREFIX/drive_c/Korvan"
[ -f "$desktop_dir/Korvan.lnk" ] && [ -f "$programs_dir/Korvan/Korvan.lnk" ] || fail "shortcuts missing"
grep -q ' /KorvanDemo-main.zip bytes=-' "$access_log" || fail "no tail request for the main archive"
grep -q ' /KorvanDemo-sound.zip ' "$access_log" || fail "the sound archive was not requested"
first_run_lines=$(wc -l < "$access_log")

# The repair: one file of the main archive gone from the install folder.
rm "$WINEPREFIX/drive_c/Korvan/data/maps/region05.dat"
launch "$work/KorvanSetup-online.exe"
wait_state "the classic window" 60 's["found"] and s["visible"]'
click_control $IDC_INSTALL
follow_run 180
check 'box["caption"] == "Korvan instalado" and status == "Instalação concluída!"' "the repair succeeds"
main_mb=$((main_size / 1048576))
check 'log_lines[log_lines.index("Baixando de '"$url"'/KorvanDemo-main.zip ...") + 1] == "  30 arquivos já instalados; baixando 0 MB de '"$main_mb"' MB"' \
  "the repair names what it kept and what it fetches"
shot repaired
click_box_ok
wait_state "the inputs to come back" 20 'box is None and ctl(IDC_INSTALL)["enabled"]'
click_close_box
expect_exit_zero 15
expect_extracted "$work/KorvanDemo-main.zip" "$WINEPREFIX/drive_c/Korvan"

kill "$watch_pid" 2>/dev/null; wait "$watch_pid" 2>/dev/null || true; watch_pid=
[ ! -s "$work/temp-seen.txt" ] || fail "archives in the temporary folder: $(sort -u "$work/temp-seen.txt" | head -3)"
# Ranges only, on both runs; the repair's main archive bytes: the tail and
# the missing file, far below the archive.
awk '$1 != 206 { bad = 1; print "  not a range answer: " $0 > "/dev/stderr" } END { exit bad }' "$access_log" ||
  fail "nginx answered something other than 206"
repair_main=$(tail -n +"$((first_run_lines + 1))" "$access_log" |
  awk '$3 == "/KorvanDemo-main.zip" { s += $2 } END { print s + 0 }')
[ "$repair_main" -gt 0 ] && [ "$repair_main" -lt $((main_size / 4)) ] ||
  fail "the repair took $repair_main bytes of the $main_size-byte main archive"
note "streamed over HTTPS; the repair took $repair_main of $main_size bytes"
