#!/usr/bin/env bash
# Every Windows executable we ship or test must import system DLLs only:
# no libstdc++, libgcc, winpthread, zlib or libzip DLLs beside it.
set -euo pipefail
dir=$1
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|winhttp|msvcrt|ws2_32|crypt32|shlwapi|dwmapi|uxtheme|version|bcrypt|secur32|userenv|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
while IFS= read -r exe; do
  while IFS= read -r dll; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    if ! [[ $lower =~ $allowed ]]; then
      echo "$exe imports $dll, which is not a system DLL" >&2
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$dir" -name '*.exe' -not -path '*/wineprefix/*' -not -path '*/CMakeFiles/*')
exit $status
