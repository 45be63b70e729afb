#!/usr/bin/env bash
# The dialog tests once more at 144 DPI (150 %), where every control must
# still lie inside its dialog. LogPixels of the prefix's user, which every new
# Windows process reads, is set for this run and put back in every case; the
# screenshots (screenshots/*-144dpi.bmp) show that the run was at 144 DPI.
#   high_dpi_test.sh WINE_RUN SXGUI_TESTS     (in the GUI tests' folder)
set -uo pipefail
run=$1 tests=$2
key='HKCU\Control Panel\Desktop'
before=$("$run" reg query "$key" /v LogPixels 2>/dev/null | awk '$1 == "LogPixels" { print $3 }')
restore() {
  if [ -n "$before" ]; then
    "$run" reg add "$key" /v LogPixels /t REG_DWORD /d "$((before))" /f >/dev/null 2>&1
  else
    "$run" reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  fi
}
trap restore EXIT
"$run" reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 || exit 1
rm -f screenshots/*-144dpi.bmp
"$run" "$tests" --gtest_filter='*EveryDialogShows*:*KeepsItsLayout*:*NeedDownloadAnswers*' || exit 1
if [ -n "${DISPLAY:-}" ] && ! ls screenshots/confirm-144dpi.bmp >/dev/null 2>&1; then
  echo "the dialogs were not shown at 144 DPI"
  exit 1
fi
