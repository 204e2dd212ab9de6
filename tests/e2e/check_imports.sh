#!/usr/bin/env bash
# The deliverable must run on a bare Windows: a GUI-subsystem x64 program that imports only
# DLLs that ship with Windows (everything else is linked statically).
set -euo pipefail
exe=$1
dump=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'Magic.*020b' <<<"$dump" || { echo "$exe is not a PE32+ (x64) image"; exit 1; }
grep -Eq 'Subsystem[[:space:]]+0+2[[:space:]]' <<<"$dump" || { echo "$exe is not a GUI-subsystem program"; exit 1; }
allowed='^(advapi32|bcrypt|cfgmgr32|comctl32|comdlg32|crypt32|d3d11|dwmapi|dxgi|gdi32|gdiplus|iphlpapi|kernel32|mf|mfplat|mfreadwrite|msvcrt|newdev|ole32|oleaut32|setupapi|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winmm|ws2_32)\.dll$'
status=0
while read -r dll; do
  if ! grep -Eq "$allowed" <<<"${dll,,}"; then
    echo "imports a DLL that is not part of Windows: $dll"
    status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
exit $status
