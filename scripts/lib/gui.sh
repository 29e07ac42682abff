# The installer driven as a player drives it, under Wine: used by the
# end-to-end tests, the demo and the Windows benchmark. Every wait is
# bounded; cleanup runs on every exit.
#
# Knobs (set before sourcing): KORVAN_E2E_ROOT (work folders, prefix and
# screenshots; default build/e2e), KORVAN_E2E_LINUX_BUILD,
# KORVAN_E2E_WINDOWS_BUILD, KORVAN_E2E_USE_DISPLAY=1 (keep $DISPLAY).
#
# Provides:
#   e2e_start NAME      work folder $work, the prefix with a virtual desktop,
#                       Xvfb, a wineserver, cleanup on exit
#   launch EXE [DIR]    start an installer; its exit code lands in $work/exit-code
#   probe, ask EXPR, check EXPR WHAT, wait_state WHAT SECONDS EXPR
#                       read the installer's window through korvan-probe.exe
#   click_at X Y, click_control ID, click_box_ok, click_close_box
#   $IDC_SOUND $IDC_DIR $IDC_BROWSE $IDC_INSTALL $IDC_PROGRESS $IDC_LOG
#   $IDC_PAUSE $IDC_RATE
#                       the classic controls' ids (the same names work in EXPR)
#   follow_run SECONDS  probe until the final message box, sampling the run
#   shot NAME           screenshot into $shots
#   expect_exit_zero SECONDS, expect_extracted ZIP FOLDER
#   serve FOLDER        static HTTP server on 127.0.0.1, sets $port
#   make_game           the demo game's archives in $work
#   launch_online OUT [MAIN-SOURCE...]
#                       an online package of the demo game served at $url,
#                       started, its classic window up
#   wait_for WHAT SECONDS CMD..., fail MSG, note MSG
#   $pack $stub $unguarded_stub $probe_exe $marker_dll $desktop_dir
#   $programs_dir $temp_dir $shots
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

linux_build=${KORVAN_E2E_LINUX_BUILD:-$build/linux}
windows_build=${KORVAN_E2E_WINDOWS_BUILD:-$build/windows}
pack=$linux_build/tools/Packager/korvan-pack
stub=$windows_build/tools/Installer/KorvanSetup.exe
unguarded_stub=$windows_build/tools/Installer/KorvanSetupUnguarded.exe
probe_exe=$windows_build/tests/windows/korvan-probe.exe
marker_dll=$windows_build/tests/windows/korvan-plant-marker.dll
e2e_root=${KORVAN_E2E_ROOT:-$build/e2e}
shots=$e2e_root/screenshots
state_py="$root/scripts/lib/state.py"
desktop_size=1024x768
eval "$(python3 "$state_py" --ids)"

fail() { echo "FAILED: $*" >&2; exit 1; }
note() { echo "  $*" >&2; }

# Tests never touch the real home: Wine links the prefix's Desktop and other
# user folders to $HOME, so both live under the build folder.
e2e_env() {
  wine_setup "$e2e_root/wineprefix" "$e2e_root/home"
  users="$WINEPREFIX/drive_c/users/$(id -un)"
  desktop_dir="$users/Desktop"
  programs_dir="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
  temp_dir="$users/AppData/Local/Temp"
}

# What a new end-to-end prefix gets once: a virtual desktop, the caption
# font, and real user folders.
e2e_prefix_setup() {
  note "setting up the new Wine prefix (once)"
  timeout 60 "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 </dev/null
  timeout 60 "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d $desktop_size /f >/dev/null 2>&1 </dev/null
  timeout 60 "$wineserver" -w
  # Wine draws the caption buttons with Marlett, which a fresh prefix lacks.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
  # Real folders instead of links into the home folder.
  local d
  for d in "$users"/*; do
    [ -L "$d" ] && rm "$d" && mkdir "$d"
  done
  true
}

e2e_cleanup() {
  set +e  # everything here may already be gone
  [ -n "${installer_pid:-}" ] && kill "$installer_pid" 2>/dev/null
  # Wait for the server to go: the next test's programs must not attach to
  # one whose desktop lives on this test's display.
  [ -n "${WINEPREFIX:-}" ] && timeout 20 "$wineserver" -k >/dev/null 2>&1 &&
    timeout 20 "$wineserver" -w >/dev/null 2>&1
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null
  true
}

# https_site DIR RATE: nginx over HTTPS serving DIR (paced per connection
# at RATE, 0 for no pace) with a CA that only this prefix trusts; sets url
# and access_log. The CA goes and nginx stops whatever happens, before the
# prefix does.
https_site() {
  trust_ca=$windows_build/tests/windows/korvan-trust-ca.exe
  serve_sh=$root/tests/support/nginx/serve.sh
  [ -f "$trust_ca" ] || fail "$trust_ca is missing: build the windows preset first"
  nginx_state=$work/nginx
  trap https_site_cleanup EXIT
  local ports
  ports=$("$serve_sh" start "$nginx_state" "$1" "$2") || fail "nginx did not start"
  read -r _ https_port _ <<<"$ports"
  timeout 60 "$wine" "$trust_ca" add "Z:${nginx_state//\//\\}\\ca.pem" </dev/null ||
    fail "the CA was not trusted"
  url="https://localhost:$https_port"
  access_log=$nginx_state/access.log
}
https_site_cleanup() {
  set +e
  [ -n "${watch_pid:-}" ] && kill "$watch_pid" 2>/dev/null
  timeout 30 "$wine" "$trust_ca" remove >/dev/null 2>&1 </dev/null
  "$serve_sh" stop "$nginx_state" >/dev/null 2>&1
  e2e_cleanup
}

# e2e_start NAME: a clean work folder, the prefix, a display, a wineserver
# for the length of the test, and no earlier installation in the prefix.
e2e_start() {
  name=$1
  work="$e2e_root/$name"
  rm -rf "$work"; mkdir -p "$work" "$shots"
  rm -f "$shots/$name"-*.png
  for f in "$pack" "$stub" "$probe_exe"; do
    [ -f "$f" ] || fail "$f is missing: build the linux and windows presets first"
  done
  e2e_env
  trap e2e_cleanup EXIT
  wine_boot e2e_prefix_setup || fail "no Wine prefix"
  # KORVAN_E2E_USE_DISPLAY=1 (the demo on a desktop) keeps the current display.
  if [ "${KORVAN_E2E_USE_DISPLAY:-}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
    local fd_file="$work/.display"
    Xvfb -displayfd 9 -screen 0 ${desktop_size}x24 -nolisten tcp 9>"$fd_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    wait_for "Xvfb" 10 test -s "$fd_file"
    export DISPLAY=":$(head -1 "$fd_file")"
  fi
  rm -rf "$WINEPREFIX/drive_c/Korvan" "$desktop_dir/Korvan.lnk" "$programs_dir/Korvan" \
    "$temp_dir"/Korvan_*.zip
}

# launch_online OUT [MAIN-SOURCE...]: composes an online package of the demo
# game whose archives are served at $url (the main archive's size from its
# zip, unless MAIN-SOURCE says otherwise, e.g. --main-size N), starts it and
# waits for the classic window.
launch_online() {
  local out=$1; shift
  local main=(--main-zip "$work/KorvanDemo-main.zip")
  [ $# -eq 0 ] || main=("$@")
  "$pack" online --stub "$stub" --main-url "$url/KorvanDemo-main.zip" "${main[@]}" \
    --sound-url "$url/KorvanDemo-sound.zip" --sound-zip "$work/KorvanDemo-sound.zip" \
    --exe-name Launcher.exe --default-dir 'C:\Korvan' -o "$out" >/dev/null
  launch "$out"
  wait_state "the classic window" 60 's["found"] and s["visible"]'
}

# wait_for WHAT SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_for() {
  local what=$1 seconds=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { note "timed out after ${seconds}s waiting for $what"; return 1; }
    sleep 0.2
  done
}

# The installer as a user starts it; its exit code lands in $work/exit-code.
launch() {  # exe [working folder]
  local exe=$1 dir=${2:-$(dirname "$1")}
  rm -f "$work/exit-code"
  ( cd "$dir" && "$wine" "$exe" >/dev/null 2>&1 </dev/null; echo $? > "$work/exit-code" ) &
  installer_pid=$!
}

# The window as the probe sees it, saved in $work/state.json.
probe() {
  timeout 20 "$wine" "$probe_exe" "$@" > "$work/state.tmp" 2>/dev/null </dev/null &&
    mv "$work/state.tmp" "$work/state.json"
}
ask() { python3 "$state_py" "$work/state.json" "$1"; }
check() { python3 "$state_py" "$work/state.json" --check "$1" "$2" || exit 1; }
# wait_state WHAT SECONDS EXPRESSION: probes until the expression holds.
state_holds() { probe && python3 "$state_py" "$work/state.json" "$1" | grep -qx true; }
wait_state() {
  wait_for "$1" "$2" state_holds "$3" || { check "$3" "$1"; exit 1; }
}

click_at() { xdotool mousemove "$1" "$2" click 1; }
click_control() {  # id
  local at; at=$(ask "'%d %d' % (ctl($1)['centre']['x'], ctl($1)['centre']['y'])")
  click_at $at
}
click_box_ok() { local at; at=$(ask "'%d %d' % (box['ok']['x'], box['ok']['y'])"); click_at $at; }
click_close_box() { local at; at=$(ask "'%d %d' % (s['closeBox']['x'], s['closeBox']['y'])"); click_at $at; }

shot() {  # name
  import -window root "$shots/$name-$1.png" && note "screenshot $shots/$name-$1.png"
}

# The installer's process has ended with code 0.
expect_exit_zero() {  # seconds
  wait_for "the installer to exit" "$1" test -f "$work/exit-code" || fail "the installer did not exit"
  [ "$(cat "$work/exit-code")" = 0 ] || fail "exit code $(cat "$work/exit-code"), not 0"
  installer_pid=
}

# The demo game's archives in $work.
make_game() { python3 "$root/tools/demo/make_demo_game.py" "$work" >/dev/null; }

# Every file entry of a zip exists under a folder with its content (CRC-32).
expect_extracted() {  # zip folder
  python3 - "$1" "$2" <<'PY' || exit 1
import os, sys, zipfile, zlib
z, folder = sys.argv[1], sys.argv[2]
def crc(path):
    with open(path, 'rb') as f:
        value = 0
        for block in iter(lambda: f.read(1 << 20), b''):
            value = zlib.crc32(block, value)
        return value
bad = [i.filename for i in zipfile.ZipFile(z).infolist() if not i.is_dir() and
       (not os.path.isfile(os.path.join(folder, i.filename)) or
        crc(os.path.join(folder, i.filename)) != i.CRC)]
if bad:
    sys.exit(f"FAILED: {len(bad)} entries of {os.path.basename(z)} missing or wrong: {bad[:5]}")
PY
}

# Processes of this test's Wine prefix whose command line names `pattern`.
prefix_processes() {  # pattern
  local pid
  for pid in $(pgrep -f -- "$1" || true); do
    tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  true
}

# A static file server on 127.0.0.1 for the online archives; sets $port.
serve() {  # folder
  timeout 300 python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" \
    > "$work/server.log" 2>&1 &
  server_pid=$!
  wait_for "the archive server" 10 grep -q 'port [0-9]' "$work/server.log" || fail "no server"
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
}

# Probes until a message box shows, writing what the window showed on the
# way (status, bar, log lines) to $work/samples.txt.
follow_run() {  # seconds
  local deadline=$((SECONDS + $1))
  : > "$work/samples.txt"
  while [ $SECONDS -lt $deadline ]; do
    if probe; then
      ask '"%s|%s|%d" % (status, ctl(IDC_PROGRESS)["pos"], len(log_lines))' >> "$work/samples.txt"
      # A probe reads control by control while the window still works, so
      # the one that first sees the box may hold older values; with the box
      # up the window waits, and one more probe reads it whole.
      [ "$(ask 'box is not None')" = true ] && { probe || true; return 0; }
    fi
    sleep 0.1
  done
  note "no message box within $1 s"; check 'box is not None' "a final message box"
}
