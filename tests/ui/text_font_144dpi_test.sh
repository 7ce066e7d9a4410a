#!/usr/bin/env bash
# The window's font at 144 pixels per inch: the font cases of ui_tests in a
# Wine prefix of their own whose LogPixels is 144, so that the prefix of the
# other tests stays at 96.
#   text_font_144dpi_test.sh WINE_RUN STATE_DIR ui_tests.exe
set -euo pipefail
wine_run=$1 state=$2 program=$3
dpi_state="$state-144dpi"
if [ -f "$state/display" ]; then DISPLAY=$(cat "$state/display"); export DISPLAY; fi
stop_server() { WINEPREFIX="$dpi_state/prefix" wineserver -k 2>/dev/null || true; }
trap stop_server EXIT
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  "$wine_run" "$dpi_state" reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
done
# A new server session reads the resolution afresh.
stop_server
WINEPREFIX="$dpi_state/prefix" wineserver -w 2>/dev/null || true
TOVREL_TEST_EXPECT_DPI=144 "$wine_run" "$dpi_state" "$program" --gtest_filter='TextFontTest.*'
