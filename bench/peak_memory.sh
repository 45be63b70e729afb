#!/usr/bin/env bash
# Peak memory of a silent install whose one file is far larger than the
# decoder's whole-file limit (it streams): prints the peak RSS of the setup
# process under Wine next to the sizes of the file and of the package, and
# checks that the installed file is right.
#   bench/peak_memory.sh [MIB]        (the file's size, default 150)
# Environment: SXPACK, STUB (default: build/native and build/cross of this
# checkout), SX_BENCH_DIR (work folder, default /tmp/sxbench-memory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mebibytes=${1:-150}
work=${SX_BENCH_DIR:-/tmp/sxbench-memory}
. "$root/bench/wine_bench.sh"
mkdir -p "$work/files"

# Text-like bytes that compress about tenfold.
python3 - "$work/files/large.txt" "$mebibytes" <<'PY'
import random, sys
words = [b"setup ", b"file ", b"folder ", b"data ", b"install\r\n", b"registry ", b"component "]
rand = random.Random(1)
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2])):
        out.write(b"".join(rand.choice(words) for _ in range(150000))[:1 << 20])
PY
cat > "$work/large.sxp" <<'PROJECT'
[Setup]
DefaultFolder=C:\memory
[Options]
UseDefaultFolder=yes
Silent=yes
NoFinalMessage=yes
[Texts]
ProductName=Memory
[Files]
files\large.txt=
PROJECT
"$sxpack" build "$work/large.sxp" --stub "$stub" -o "$drive_c/large.exe" >/dev/null

start_pinned_wineserver
rm -rf "$drive_c/memory"
# The peak of the Wine process that runs the setup (time(1) sees only the
# loader that starts it).
read -r peak _ < <(python3 "$root/bench/peak_rss.py" 'large.exe' taskset -c 1 wine 'C:\large.exe')
cmp "$drive_c/memory/large.txt" "$work/files/large.txt" && echo "installed file identical"
echo "peak RSS of the setup process: $((peak / 1024)) MiB; file $mebibytes MiB;" \
     "setup program $(($(stat -c %s "$drive_c/large.exe") / 1048576)) MiB"
