#!/usr/bin/env bash
# Runs the installer's Windows tests in a Wine prefix of their own: our stand-in powershell.exe in
# its system place, Managed=N (boxes close in milliseconds), no crash dialog, no menu files. The
# tests change what the whole prefix sees (PowerShell, named mutexes, pending renames), so they do
# not share the suite's prefix. The message-box test runs again under three display languages.
# usage: run_in_prefix.sh POWERSHELL_STANDIN TEST_EXE
set -uo pipefail
standin=$1
test_exe=$2

tmp=$(mktemp -d /tmp/zelvane-setup-wine.XXXXXX)
export WINEPREFIX="$tmp/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# About one prefix creation in fifteen fails to load kernel32; another try succeeds.
made=0
for _ in 1 2 3; do
  if wineboot -i >"$tmp/wineboot.log" 2>&1 && wineserver -w; then made=1; break; fi
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
done
[[ $made == 1 ]] || { echo "run_in_prefix: could not create a Wine prefix" >&2; cat "$tmp/wineboot.log" >&2; exit 1; }

cat >"$tmp/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
wine regedit /S "$tmp/settings.reg" >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0"
cp "$standin" "$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"

status=0
wine "$test_exe" || status=1
for pair in zh_TW.UTF-8:0404 zh_CN.UTF-8:0804 en_US.UTF-8:0409; do
  echo "== message box under LC_ALL=${pair%%:*}"
  LC_ALL=${pair%%:*} ZELVANE_EXPECT_UILANG=${pair##*:} wine "$test_exe" --gtest_filter='ShowMessage.*' || status=1
done
exit $status
