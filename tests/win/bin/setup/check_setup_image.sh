#!/usr/bin/env bash
# ZelvaneSetup.exe as a bare Windows gets it: a GUI x64 program importing only Windows DLLs, with
# its manifest (administrator, Common Controls 6) and one icon group of seven images.
set -euo pipefail
exe=$1
check_imports=$2
"$check_imports" "$exe"
dump=$(x86_64-w64-mingw32-objdump -p "$exe")
# The resource tree: type entries at three blanks, names at five. Count names per type.
counts=$(awk '
  /^The .rsrc Resource Directory section:/ { inside = 1; next }
  inside && /^[0-9a-f]+   Entry: ID: / { type = $4; sub(/,$/, "", type); next }
  inside && /^[0-9a-f]+     Entry: / { n[type]++ }
  END { for (t in n) print t, n[t] }' <<<"$dump")
count_of() { awk -v t="$1" '$1 == t { print $2 }' <<<"$counts"; }
status=0
[[ "$(count_of 0x000003)" == 7 ]] || { echo "expected 7 icon images, found '$(count_of 0x000003)'"; status=1; }
[[ "$(count_of 0x00000e)" == 1 ]] || { echo "expected 1 icon group, found '$(count_of 0x00000e)'"; status=1; }
[[ "$(count_of 0x000018)" == 1 ]] || { echo "expected 1 manifest, found '$(count_of 0x000018)'"; status=1; }
grep -aq 'level="requireAdministrator"' "$exe" || { echo "manifest does not require administrator"; status=1; }
grep -aq 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$exe" ||
  { echo "manifest does not ask for Common Controls 6"; status=1; }
exit $status
