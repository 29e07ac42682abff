#!/usr/bin/env bash
# The Windows build of korvan-pack under Wine, as a publisher on Windows runs
# it: compose, inspect and verify packages, and refuse what cannot work.
# (Its online checks against a server run inside korvan_tests.exe.)
#   pack_under_wine.sh [BUILD_DIR]   (default build/windows)
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
build_dir=$(cd "${1:-$build/windows}" && pwd)
wine_env
pack="$build_dir/tools/Packager/korvan-pack.exe"
stub="$build_dir/tools/Installer/KorvanSetup.exe"
work="$build_dir/pack-wine"
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
cp "$stub" KorvanSetup.exe
status=0 passed=0

python3 - <<'EOF'
import zipfile
with zipfile.ZipFile("game.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Launcher.exe", b"MZ" + bytes(range(256)) * 64)
    z.writestr("data/", b"")
    z.writestr("data/maps/1.map", b"korvan" * 5000)
with zipfile.ZipFile("folders.zip", "w") as z:
    z.writestr("Korvan/", b"")
with zipfile.ZipFile("device.zip", "w") as z:
    z.writestr("Launcher.exe", b"MZ")
    z.writestr("data/aux.txt", b"x")
EOF

# expect CODE PATTERN ARGS...: exit code, and a line of stdout+stderr matching PATTERN.
expect() {
  local code=$1 pattern=$2; shift 2
  local out rc
  out=$("$wine" "$pack" "$@" 2>&1 | tr -d '\r'); rc=${PIPESTATUS[0]}
  if [ "$rc" = "$code" ] && grep -qE -- "$pattern" <<<"$out"; then
    passed=$((passed + 1))
  else
    echo "FAILED: korvan-pack $* -> exit $rc (wanted $code, /$pattern/)" >&2
    echo "$out" | sed 's/^/    /' >&2
    status=1
  fi
}

expect 0 '^korvan-pack [0-9]' --version
expect 0 '^wrote Korvan-offline.exe' offline --stub KorvanSetup.exe --zip game.zip --default-dir 'D:\Jogos\Korvan' -o Korvan-offline.exe
expect 0 'defaultDir: +D:\\Jogos\\Korvan' inspect Korvan-offline.exe
expect 0 '"kindName": "offline"' inspect Korvan-offline.exe --json
expect 0 '^PASS: 0 errors' verify Korvan-offline.exe
expect 0 '"ok": true' verify Korvan-offline.exe --json
expect 0 '^wrote wrong.exe' offline --stub KorvanSetup.exe --zip game.zip --exe-name Korvan.exe -o wrong.exe
expect 1 "launcher 'Korvan.exe' is not at the archive's root" verify wrong.exe
expect 0 '^wrote Korvan-online.exe' online --stub KorvanSetup.exe --main-url https://cdn.example.com/game.zip \
  --main-zip game.zip -o Korvan-online.exe
expect 0 'not fetched: --no-network' verify Korvan-online.exe --no-network
expect 0 'warning +main archive +not sealed: anyone who can change the files' verify Korvan-online.exe --no-network
# Sealed: the URL names the directory's digest, and verify says so without fetching.
expect 0 '^sealed 2 files; directory sha256 [0-9a-f]{64}' seal game.zip -o game-sealed.zip
expect 0 '^wrote Korvan-sealed.exe' online --stub KorvanSetup.exe --main-url https://cdn.example.com/game.zip \
  --main-zip game-sealed.zip -o Korvan-sealed.exe
expect 0 'ok +main archive +sealed: the URL names [0-9a-f]{64}, the SHA-256' verify Korvan-sealed.exe --no-network
expect 0 '^wrote Korvan-sealed-offline.exe' offline --stub KorvanSetup.exe --zip game-sealed.zip \
  -o Korvan-sealed-offline.exe
expect 0 'ok +archive +sealed: every entry matches its SHA-256' verify Korvan-sealed-offline.exe
expect 1 'holds no file' offline --stub KorvanSetup.exe --zip folders.zip -o refused.exe
expect 1 "entry 'data/aux.txt' names a Windows device" offline --stub KorvanSetup.exe --zip device.zip -o refused.exe
expect 2 'has an empty host' online --stub KorvanSetup.exe --main-url 'https:///game.zip' --main-size 1 -o refused.exe
expect 2 'port out of range' online --stub KorvanSetup.exe --main-url 'https://h:70000/game.zip' --main-size 1 -o refused.exe
# Authenticode with a throw-away certificate: the footer inside the signed
# bytes when the package is signed last, not when the stub was signed first.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvan Test Publisher" \
  -keyout key.pem -out cert.pem 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -in Korvan-offline.exe -out signed.exe >/dev/null
osslsigncode sign -certs cert.pem -key key.pem -in KorvanSetup.exe -out signed-stub.exe >/dev/null
expect 0 'ok +signature +the footer lies inside the signed bytes' verify signed.exe
expect 0 'the stub is signed' offline --stub signed-stub.exe --zip game.zip -o late.exe
expect 1 'error +signature +the footer was appended after signing, after the certificate table' verify late.exe
if ls refused.exe ./*.partial >/dev/null 2>&1; then
  echo "FAILED: a refused package or a temporary output was left behind" >&2; status=1
fi

echo "korvan-pack under Wine: $passed passed, status $status"
exit $status
