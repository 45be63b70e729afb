#!/usr/bin/env bash
# Drives sxdialog_demo from another process with sxguidriver, as the tests
# of the setup program do, and takes a screenshot from the script's side
# with ImageMagick while the driver holds the dialog open.
#   cross_process_test.sh WINE_RUN DEMO.exe DRIVER.exe DIALOGS.dll
# Runs in the folder of DEMO.exe; exit 77 (skipped) without a display.
set -uo pipefail
run=$1 demo=$2 driver=$3 library=$4
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
cd "$(dirname "$demo")"
demo=$(basename "$demo")
cp -f "$library" . 2>/dev/null || true
library=$(basename "$library")
status=0

# expect_exit CODE KIND [LIBRARY] -- DRIVER-COMMANDS...: runs the demo in the
# background, drives it, checks the driver and the demo's exit code.
expect_exit() {
  local want=$1 kind=$2
  shift 2
  local args=()
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  "$run" "$demo" "$kind" "${args[@]}" &
  local pid=$!
  if ! "$run" "$driver" "$@"; then
    echo "FAIL $kind: driver failed"; status=1
  fi
  wait $pid
  local got=$?
  if [ "$got" != "$want" ]; then echo "FAIL $kind: exit code $got, expected $want"; status=1; else echo "ok $kind -> $got"; fi
}

expect_exit 1 confirm -- wait-template "$demo" DLG_CONFIRM expect 10 "Install the product?" press 6 wait-closed
expect_exit 0 confirm -- wait-template "$demo" DLG_CONFIRM close wait-closed
expect_exit 1 password -- wait-template "$demo" DLG_PASSWORD type 11 wrong press 1 \
  expect 12 "Invalid password" type 11 s expect 12 "" type 11 ecret key enter wait-closed
expect_exit 0 progress -- wait-template "$demo" DLG_PROGRESS press 2 wait-closed
expect_exit 0 license -- wait-template "$demo" DLG_LICENSE key esc wait-closed
expect_exit 0 notify "$library" -- wait-template "$library" DLG_NOTIFY expect 0 "Meldung" press 1 wait-closed

# A screenshot taken from outside while the driver holds the dialog open.
rm -f go.flag driver.out screenshots/notify-x11.png
mkdir -p screenshots
"$run" "$demo" notify &
demo_pid=$!
"$run" "$driver" wait-template "$demo" DLG_NOTIFY print 0 hold go.flag press 1 wait-closed >driver.out &
driver_pid=$!
for _ in $(seq 200); do grep -q Message driver.out 2>/dev/null && break; sleep 0.05; done
if grep -q Message driver.out; then
  import -window root -trim +repage screenshots/notify-x11.png || { echo "FAIL import"; status=1; }
else
  echo "FAIL: the driver did not see the notice"; status=1
fi
touch go.flag
wait $driver_pid || { echo "FAIL: driver"; status=1; }
wait $demo_pid
[ -s screenshots/notify-x11.png ] && echo "ok screenshot screenshots/notify-x11.png"
rm -f go.flag driver.out
exit $status
