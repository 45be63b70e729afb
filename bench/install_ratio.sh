#!/usr/bin/env bash
# A silent install of the ~200 MB corpus under Wine: the setup program built
# by sxpack against an NSIS installer (zlib) of the same files, in the same
# run, alternating, with the program and the wine server pinned to one core.
# Prints every round, the median of the ratios sxsetup / NSIS and the peak
# memory of one silent install next to the size of its package.
#   bench/install_ratio.sh [ROUNDS]
# Environment: SX_LEVEL (the builder's Level=, default its own default),
# SX_GOAL (the goal printed with the median), SXPACK, STUB (default:
# build/native and build/cross of this checkout), SX_BENCH_DIR (work folder,
# default /tmp/sxbench-install), SX_CORPUS_MAKER (the corpus script).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
work=${SX_BENCH_DIR:-/tmp/sxbench-install}
. "$root/bench/wine_bench.sh"
need_tools makensis
write_corpus_project "$work/bench.sxp"
cat > "$work/bench.nsi" <<NSIS
OutFile "$drive_c/nsis-bench.exe"
SetCompressor zlib
InstallDir "C:\\bench\\nsis"
RequestExecutionLevel user
Section
  SetOutPath "\$INSTDIR"
  File /r "$corpus/*"
SectionEnd
NSIS

"$sxpack" build "$work/bench.sxp" --stub "$stub" -o "$drive_c/sx-bench.exe" >/dev/null
makensis -V1 "$work/bench.nsi"

start_pinned_wineserver

sx_cmd="taskset -c 1 wine C:\\\\sx-bench.exe"
nsis_cmd="taskset -c 1 wine C:\\\\nsis-bench.exe /S /D=C:\\\\bench\\\\nsis"
alternate_rounds "$rounds" "$work" sxsetup NSIS "${SX_GOAL:-0.42}" "rm -rf '$drive_c/bench'" "$sx_cmd" "$nsis_cmd"
# Files compared: both installs must hold the same bytes.
rm -rf "$drive_c/bench"
taskset -c 1 wine 'C:\sx-bench.exe' >/dev/null 2>&1
taskset -c 1 wine 'C:\nsis-bench.exe' /S '/D=C:\bench\nsis' >/dev/null 2>&1
diff -r -q "$drive_c/bench/sx" "$drive_c/bench/nsis" && echo "installed files identical"
# Peak memory of one silent install (the Wine process that runs the setup).
rm -rf "$drive_c/bench"
read -r peak _ < <(python3 "$root/bench/peak_rss.py" 'sx-bench.exe' taskset -c 1 wine 'C:\sx-bench.exe')
size=$(stat -c %s "$drive_c/sx-bench.exe")
echo "peak RSS of the setup process: $((peak / 1024)) MiB; setup program $((size / 1048576)) MiB"
