#!/usr/bin/env bash
# The main window's Win32 shell tests (MainWindowTest in korvan_tests.exe)
# need a window system, which the plain Wine stage lacks: run them here,
# under Xvfb, where none of them may be skipped.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/gui.sh"
e2e_start window_shell

tests_exe=$windows_build/tests/korvan_tests.exe
[ -f "$tests_exe" ] || fail "$tests_exe is missing"
status=0
( cd "$work" && timeout 120 "$wine" "$tests_exe" --gtest_filter='MainWindowTest.*' \
    > "$work/tests.txt" 2>&1 </dev/null ) || status=$?
if [ $status -ne 0 ] || grep -q '^\[  SKIPPED \]' "$work/tests.txt" ||
   ! grep -q '^\[  PASSED  \] [1-9]' "$work/tests.txt"; then
  grep -E 'Failure|FAILED|SKIPPED|error' -A4 "$work/tests.txt" | head -40 >&2
  fail "main window tests under Xvfb"
fi
note "$(grep -E '^\[  PASSED  \]' "$work/tests.txt")"
