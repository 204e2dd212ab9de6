#!/usr/bin/env bash
# ZelvaneSetup.exe as a bare Windows gets it: a GUI x64 program importing only Windows DLLs, with
# its manifest (administrator, Common Controls 6) and one icon group of seven images.
#
# It runs elevated from the user's Downloads folder, and Windows resolves its static imports before
# its first instruction, looking for every DLL that is not a KnownDLL in the program's own folder
# first. So the image may import statically only KnownDLLs (the DLLs that Windows 10 and 11 map
# from their section objects, never from the program's folder); everything else is delay-loaded
# after the search has been limited to the system folder.
set -euo pipefail
exe=$1
check_imports=$2
check_resources=$3
"$check_imports" "$exe"
dump=$(x86_64-w64-mingw32-objdump -p "$exe")
known_dlls=(advapi32 combase comdlg32 gdi32 imm32 kernel32 msvcrt ole32 oleaut32 rpcrt4 sechost
  setupapi shell32 shlwapi user32 ws2_32)
# Only the import table proper: delay-loaded DLLs are named elsewhere in the dump.
imports=$(awk '/^The Import Tables/ { inside = 1; next } inside && /^The / { inside = 0 }
  inside && /DLL Name:/ { print $3 }' <<<"$dump")
[[ -n $imports ]] || { echo "no import table found in $exe"; exit 1; }
status=0
while read -r dll; do
  name=${dll,,}
  [[ " ${known_dlls[*]} " == *" ${name%.dll} "* ]] ||
    { echo "imports $dll, which is not a KnownDLL: Windows would look for it beside the installer"; status=1; }
done <<<"$imports"
python3 "$check_resources" "$exe" requireAdministrator || status=1
exit $status
