#!/usr/bin/env bash
# What the package checksum costs a silent install of the ~200 MB corpus
# under Wine: the same setup program with its SX_CHECKSUM resource and with
# the resource renamed away (as a program built before it existed), in the
# same run, alternating, pinned to one core. Prints every round, the median
# of the ratios with / without and the difference in seconds.
#   bench/checksum_cost.sh [ROUNDS]
# Environment: SXPACK, STUB, SX_BENCH_DIR (work folder, default
# /tmp/sxbench-checksum), SX_CORPUS_MAKER; see bench/wine_bench.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
work=${SX_BENCH_DIR:-/tmp/sxbench-checksum}
. "$root/bench/wine_bench.sh"
write_corpus_project "$work/bench.sxp"
"$sxpack" build "$work/bench.sxp" --stub "$stub" -o "$drive_c/with-crc.exe" >/dev/null
# The resource name is stored once, in UTF-16, in the resource directory.
python3 - "$drive_c/with-crc.exe" "$drive_c/without-crc.exe" <<'PY'
import sys
image = open(sys.argv[1], "rb").read()
name = "SX_CHECKSUM".encode("utf-16-le")
assert image.count(name) == 1, "no single SX_CHECKSUM resource name"
open(sys.argv[2], "wb").write(image.replace(name, "SX_CHECKSUX".encode("utf-16-le")))
PY
"$sxpack" list "$drive_c/without-crc.exe" | grep "Checksum: none" >/dev/null

start_pinned_wineserver
with_cmd="taskset -c 1 wine C:\\\\with-crc.exe"
without_cmd="taskset -c 1 wine C:\\\\without-crc.exe"
alternate_rounds "$rounds" "$work" with-checksum without 1.05 "rm -rf '$drive_c/bench'" "$with_cmd" "$without_cmd"
size=$(stat -c %s "$drive_c/with-crc.exe")
echo "setup program $((size / 1048576)) MiB"
python3 - "$work/rounds.txt" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
print(f"median difference {statistics.median(float(r[1]) - float(r[2]) for r in rows) * 1000:.0f} ms per install")
PY
