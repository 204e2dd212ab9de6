#!/usr/bin/env bash
# Runs the in-process main-window tests in a Wine prefix and on Xvfb displays of their own:
# English at 96 DPI, a few in Chinese, then 144, 192, 288 and 384 DPI on larger screens (and 144 DPI
# on one too small for the first size). Screenshots stay in SHOTS.
#   run_shell_tests.sh TEST_EXE SHOTS
set -uo pipefail
exe=$1
shots=$2
mkdir -p "$shots"
tmp=$(mktemp -d /tmp/zelvane-shell.XXXXXX)
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINESERVER

start_display() {  # SIZE
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  local pipe=$tmp/displayfd
  rm -f "$pipe"
  mkfifo "$pipe"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$pipe" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number
  read -r number <"$pipe"
  export DISPLAY=":$number"
}

start_display 1920x1080x24
# About one prefix creation in fifteen fails under Wine 8; try again.
for _ in 1 2 3; do
  wineboot -i >/dev/null 2>&1 && wineserver -w && break
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
done
reg() { wine reg add "$@" /f >/dev/null 2>&1; }
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /d N
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d 'WenQuanYi Micro Hei'
reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'Tahoma' /d 'WenQuanYi Micro Hei'
wineserver -w

status=0
run() {  # NAME FILTER [ENV...]
  local name=$1 filter=$2
  shift 2
  echo "== $name" >&2
  env "$@" ZELVANE_TEST_ARTIFACTS="$shots" wine "$exe" --gtest_filter="$filter" || status=1
  wineserver -w
}

run "English, 96 DPI" "${ONLY:-*}"
[[ -n ${ONLY:-} ]] && exit $status
run "Chinese" 'MainWindow.EmptyState*:MainWindow.UnchangedTexts*' LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
at_dpi() {  # DPI SCREEN FILTER
  reg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1"
  wineserver -w
  start_display "$2"
  run "$1 DPI" "$3" ZELVANE_EXPECT_DPI="$1"
}
at_dpi 144 2560x1600x24 'MainWindow.EmptyState*:MainWindow.LayoutFollowsTheDpi:MainWindow.CardsWholeInTheirItems:MainWindow.NotSmallerThan*:MainWindow.TickColumn*:MainWindow.FirstRectangle*'
# 1120 x 720 DIP at 144 DPI is taller than this screen with its frame.
at_dpi 144 1920x1080x24 'MainWindow.FirstRectangle*'
# 1120 x 720 DIP is 2240 x 1440 pixels at 192 DPI, 3360 x 2160 at 288 and 4480 x 2880 at 384,
# where the list's 255-pixel limit leaves a card less than its 88 DIP.
at_dpi 192 2560x1600x24 'MainWindow.CardsWholeInTheirItems:MainWindow.LayoutFollowsTheDpi:MainWindow.TickColumn*'
at_dpi 288 3840x2400x24 'MainWindow.CardsWholeInTheirItems:MainWindow.TickColumn*'
at_dpi 384 4800x3072x24 'MainWindow.CardsWholeInTheirItems:MainWindow.TickColumn*'
exit $status
