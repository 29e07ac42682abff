#!/usr/bin/env bash
# Closing the window while an installation runs: no question, no waiting for
# the job; the process ends at once with exit code 0, its download stops
# (the server sees the client go away) and no process of it is left.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start close_during_run

timeout 120 python3 -u "$root/tests/e2e/lib/slow_server.py" > "$work/server.log" 2>&1 &
server_pid=$!
wait_for "the slow server" 10 grep -q '^port ' "$work/server.log" || fail "no server"
port=$(sed -n 's/^port //p' "$work/server.log")
"$pack" online --stub "$stub" --main-url "http://127.0.0.1:$port/KorvanDemo-main.zip" \
  --main-size $((64 << 20)) --exe-name Launcher.exe --default-dir 'C:\Korvan' \
  -o "$work/KorvanSetup-online.exe" >/dev/null

launch "$work/KorvanSetup-online.exe"
wait_state "the classic window" 60 's["found"] and s["visible"]'
click_control $IDC_INSTALL
wait_state "the download to be under way" 60 \
  'status == "Baixando cliente principal..." and 0 < ctl(IDC_PROGRESS)["pos"] < 70 and not ctl(IDC_INSTALL)["enabled"]'
shot downloading
closed_at=$SECONDS
click_close_box
expect_exit_zero 10
note "closed mid-download; the process ended after $((SECONDS - closed_at)) s with exit code 0"
probe || true
check 'not s["found"]' "the window is gone"
wait_for "the server to see the client go away" 5 grep -q '^client went away' "$work/server.log" ||
  fail "the download went on after the window closed"
left=$(prefix_processes KorvanSetup-online.exe)
[ -z "$left" ] || fail "processes left behind: $(ps -o pid=,args= -p "${left//$'\n'/,}")"
note "the server saw the client go away; no process left"
