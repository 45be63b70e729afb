#!/usr/bin/env bash
# Install time against the size of a package, silent under Wine, pinned to
# one core: against the number of small files (1,000 to 32,000 files of
# 1 KiB, in folders of 1,000 as products lay them out) and against the size
# of one stored file (1 MiB to 1.9 GiB). Prints two tables with the median
# of RUNS installs per row, the cost per file or per MiB, the peak memory of
# the setup process next to its package, and the peak memory of sxpack.
#   bench/scale.sh [RUNS]
# Environment: SXPACK, STUB, SX_BENCH_DIR (work folder, default
# /tmp/sxbench-scale); see bench/wine_bench.sh. Needs about 6 GB of disk for
# the largest row; every row's files are deleted before the next one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
work=${SX_BENCH_DIR:-/tmp/sxbench-scale}
. "$root/bench/wine_bench.sh"
start_pinned_wineserver
trap 'wineserver -k; rm -rf "$work/project" "$drive_c/scale" "$drive_c/scale.exe"' EXIT

# build_and_time NAME FILES-SECTION COMPRESSION: builds $work/project into
# C:\scale.exe, installs it RUNS times; prints "median_s setup_peak_kib
# package_bytes sxpack_peak_kib".
build_and_time() {
  cat > "$work/project/scale.sxp" <<PROJECT
[Setup]
DefaultFolder=C:\\scale
Compression=$3
[Options]
UseDefaultFolder=yes
Silent=yes
NoFinalMessage=yes
[Texts]
ProductName=Scale
[Folders]
root=C:\\scale
[Files]
$2
PROJECT
  /usr/bin/time -o "$work/sxpack-peak.txt" -f '%M' "$sxpack" build "$work/project/scale.sxp" --stub "$stub" \
    -o "$drive_c/scale.exe" >/dev/null
  local times=() peak=0
  for _ in $(seq 1 "$runs"); do
    rm -rf "$drive_c/scale"
    local start end sample code
    start=$(date +%s.%N)
    read -r sample code < <(python3 "$root/bench/peak_rss.py" 'scale.exe' taskset -c 1 wine 'C:\scale.exe')
    end=$(date +%s.%N)
    [ "$code" = 0 ] || { echo "the setup failed with exit code $code" >&2; exit 1; }
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')")
    [ "$sample" -gt "$peak" ] && peak=$sample
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  local package
  package=$("$sxpack" list "$drive_c/scale.exe" --json | python3 -c 'import json, sys; print(json.load(sys.stdin)["packageSize"])')
  echo "$median $peak $package $(tail -1 "$work/sxpack-peak.txt")"
  rm -rf "$drive_c/scale"
}

echo "Install time against the number of files (1 KiB each, zlib, folders of 1,000)"
printf '%8s %10s %12s %14s %14s\n' files seconds "ms per file" "setup peak MiB" "package MiB"
for count in 1000 2000 4000 8000 16000 32000; do
  rm -rf "$work/project"
  python3 - "$work/project/files" "$count" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(count)
words = [bytes(rng.choice(b"abcdefghij klmnopqrst") for _ in range(7)) for _ in range(64)]
for i in range(count):
    sub = os.path.join(folder, "d%02d" % (i // 1000))
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "f%05d.txt" % i), "wb") as out:
        out.write(b" ".join(rng.choice(words) for _ in range(128))[:1024])
PY
  read -r seconds peak package _ < <(build_and_time files 'files\**=root' zlib)
  awk -v n="$count" -v s="$seconds" -v p="$peak" -v k="$package" \
    'BEGIN {printf "%8d %10.2f %12.3f %14.1f %14.1f\n", n, s, s * 1000 / n, p / 1024, k / 1048576}'
done

echo
echo "Install time against the size of one stored file (Compression=none)"
printf '%10s %10s %10s %14s %14s %14s\n' MiB seconds "MiB/s" "setup peak MiB" "package MiB" "sxpack peak MiB"
for size in 1 16 128 512 1024 1945; do
  rm -rf "$work/project"
  mkdir -p "$work/project/files"
  # Random mebibytes, each stamped with its number, so no two are alike.
  python3 - "$work/project/files/big.bin" "$size" <<'PY'
import random, sys
block = bytearray(random.Random(7).randbytes(1 << 20))
with open(sys.argv[1], "wb") as out:
    for i in range(int(sys.argv[2])):
        block[:8] = i.to_bytes(8, "little")
        out.write(block)
PY
  read -r seconds peak package sxpack_peak < <(build_and_time size 'files\big.bin=root' none)
  awk -v m="$size" -v s="$seconds" -v p="$peak" -v k="$package" -v x="$sxpack_peak" \
    'BEGIN {printf "%10d %10.2f %10.1f %14.1f %14.1f %14.1f\n", m, s, m / s, p / 1024, k / 1048576, x / 1024}'
done
