#!/usr/bin/env bash
# Every Windows executable we ship or test must import system DLLs only:
# no libstdc++, libgcc, winpthread, zlib or libzip DLLs beside it.
# The installer stub itself must import KnownDLLs only: it runs from the
# Downloads folder, and the loader takes any other DLL it imports from there
# first. The rest it binds late (delay imports), from System32.
#   check_imports.sh BUILD_DIR                 every .exe below BUILD_DIR
#   check_imports.sh --known-dlls-only EXE...  KnownDLLs only
set -euo pipefail
system='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|winhttp|msvcrt|ws2_32|crypt32|shlwapi|dwmapi|uxtheme|version|bcrypt|secur32|userenv|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
# The KnownDLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs), plus ntdll, which is always the system's.
known='^(advapi32|clbcatq|combase|comdlg32|coml2|difxapi|gdi32|gdiplus|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32|ntdll)\.dll$'
status=0

check() {  # exe pattern what
  local dll lower
  while IFS= read -r dll; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    if ! [[ $lower =~ $2 ]]; then
      echo "$1 imports $dll, which is not $3" >&2
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p')
}

if [ "$1" = --known-dlls-only ]; then
  shift
  for exe in "$@"; do check "$exe" "$known" "a KnownDLL"; done
  exit $status
fi
while IFS= read -r exe; do
  check "$exe" "$system" "a system DLL"
  [ "$(basename "$exe")" = KorvanSetup.exe ] && check "$exe" "$known" "a KnownDLL"
done < <(find "$1" -name '*.exe' -not -path '*/wineprefix/*' -not -path '*/CMakeFiles/*')
exit $status
