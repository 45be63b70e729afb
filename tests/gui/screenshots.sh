#!/usr/bin/env bash
# Takes screenshots of every setup dialog (the program's own templates and
# the German dialogs library) under Xvfb and converts them to PNG.
#   tests/gui/screenshots.sh [BUILD_DIR]     (default: build/cross)
# The pictures land in BUILD_DIR/tests/gui/screenshots/*.png (the BMP files
# beside them are what the tests wrote).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/cross}" && pwd)
shots="$build/tests/gui/screenshots"
rm -f "$shots"/*.bmp "$shots"/*.png
if [ -n "${DISPLAY:-}" ]; then
  ctest --test-dir "$build" --output-on-failure -R 'EveryDialogShows'
else
  xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir "$build" --output-on-failure -R 'EveryDialogShows'
fi
for bmp in "$shots"/*.bmp; do
  convert "$bmp" "${bmp%.bmp}.png"
done
ls "$shots"/*.png
