#!/usr/bin/env bash
# DLL planting: an installer runs from Downloads, where anyone can leave a
# DLL named like a system one. With marker DLLs of those names beside it (and
# Wine told to prefer such native DLLs), a complete offline and a complete
# online installation load none of them. The same package built from the
# unguarded stub does load one, so this test can fail.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start dll_planting
[ -f "$marker_dll" ] && [ -f "$unguarded_stub" ] || fail "marker DLL or unguarded stub missing"

# The stub imports KnownDLLs only: the loader never takes those from beside it.
"$root/tests/windows/check_imports.sh" --known-dlls-only "$stub"

# Not version.dll: Wine's own user32 imports it at start (the one of Windows
# does not), so a planted copy would test Wine, not the installer.
planted=(winhttp dwmapi comctl32 uxtheme crypt32 webview2loader
  embeddedbrowserwebview userenv propsys cryptbase wininet winmm secur32 sspicli
  dbghelp iphlpapi dnsapi bcrypt netapi32 profapi wldp)
# Wine's own winhttp resolves its delay imports (LdrResolveDelayLoadedAPI),
# and their imports, through the start-up search order, ignoring
# SetDefaultDllDirectories. Those are not planted for the online run, where
# that winhttp is in use; the offline run plants them all.
wine_winhttp_delay=" crypt32 bcrypt secur32 iphlpapi dhcpcsvc dnsapi "
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$(IFS=,; echo "${planted[*]}")=n,b"

# downloads_folder NAME [online]: a folder holding every planted DLL.
downloads_folder() {
  local dir="$work/$1"
  mkdir -p "$dir"
  for dll in "${planted[@]}"; do
    [ "${2:-}" = online ] && [[ $wine_winhttp_delay == *" $dll "* ]] && continue
    cp "$marker_dll" "$dir/$dll.dll"
  done
  echo "$dir"
}
loaded_markers() { find "$1" -maxdepth 1 -name '*.loaded' -printf '%f\n' | sed 's/\.loaded$//'; }
any_marker() { [ -n "$(loaded_markers "$1")" ]; }

make_game
mkdir "$work/site"
cp "$work"/KorvanDemo-*.zip "$work/site/"
serve "$work/site"
url="http://127.0.0.1:$port"

# Offline: the whole installation, from the planted folder as working folder.
guarded=$(downloads_folder guarded)
"$pack" offline --stub "$stub" --zip "$work/KorvanDemo-main.zip" --exe-name Launcher.exe \
  --default-dir 'C:\Korvan' -o "$guarded/KorvanSetup.exe" >/dev/null
launch "$guarded/KorvanSetup.exe"
wait_state "the classic window" 60 's["found"] and s["visible"]'
click_control $IDC_INSTALL
follow_run 120
check 'box["caption"] == "Korvan instalado"' "offline installation from the planted folder"
click_box_ok
click_close_box
expect_exit_zero 15
expect_extracted "$work/KorvanDemo-main.zip" "$WINEPREFIX/drive_c/Korvan"

# Online: WinHTTP is bound on first use, which must come from System32.
rm -rf "$WINEPREFIX/drive_c/Korvan"
online=$(downloads_folder guarded-online online)
launch_online "$online/KorvanSetup.exe"
click_control $IDC_INSTALL
follow_run 120
check 'box["caption"] == "Korvan instalado"' "online installation from the planted folder"
shot online-done
click_box_ok
click_close_box
expect_exit_zero 15
expect_extracted "$work/KorvanDemo-sound.zip" "$WINEPREFIX/drive_c/Korvan"

loaded=$(loaded_markers "$guarded"; loaded_markers "$online")
[ -z "$loaded" ] || fail "planted DLLs were loaded: $loaded"
note "guarded stub: none of ${#planted[@]} planted DLLs loaded (offline and online runs)"

# The control: without the defence the loader takes planted DLLs at start.
unguarded=$(downloads_folder unguarded)
"$pack" offline --stub "$unguarded_stub" --zip "$work/KorvanDemo-main.zip" --exe-name Launcher.exe \
  -o "$unguarded/KorvanSetup.exe" >/dev/null
launch "$unguarded/KorvanSetup.exe"
wait_for "a planted DLL to be loaded" 60 any_marker "$unguarded" ||
  fail "the unguarded stub loaded no planted DLL: this test could not see the fault"
note "unguarded stub loaded: $(loaded_markers "$unguarded" | tr '\n' ' ')"
kill "$installer_pid" 2>/dev/null || true
