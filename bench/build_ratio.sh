#!/usr/bin/env bash
# Build time of sxpack against makensis on the same ~200 MB corpus, measured
# in the same run, alternating (sxpack, makensis, sxpack, ...), with hyperfine
# timing each build. Prints every round, the median of the ratios
# sxpack / makensis and the size of the setup program against the NSIS
# installer.
#   bench/build_ratio.sh [ROUNDS]
# Environment: SX_LEVEL (the builder's Level=, default its own default),
# SX_GOAL (the goal printed with the median), SXPACK (default
# build/native/tools/sxpack/sxpack), STUB (the setup program to build on;
# default the one of build/cross), SX_BENCH_DIR (work folder outside the
# repository, default /tmp/sxbench), SX_CORPUS_MAKER (the corpus script).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/alternate.sh"
rounds=${1:-5}
work=${SX_BENCH_DIR:-/tmp/sxbench}
need_tools hyperfine makensis python3
need_builds
corpus=$(bench_corpus "$work")

# The same files for both: the whole corpus into one folder tree.
corpus_project "$work/bench.sxp"
cat > "$work/bench.nsi" <<NSIS
OutFile "$work/nsis-bench.exe"
SetCompressor zlib
InstallDir "\$PROGRAMFILES\\Bench"
RequestExecutionLevel user
Section
  SetOutPath "\$INSTDIR"
  File /r "$corpus/*"
SectionEnd
NSIS

sx_cmd="$sxpack build $work/bench.sxp --stub $stub -o $work/sx-bench.exe"
nsis_cmd="makensis -V1 $work/bench.nsi"
alternate_rounds "$rounds" "$work" sxpack makensis "${SX_GOAL:-0.3}" "" "$sx_cmd" "$nsis_cmd"
sx_size=$(stat -c %s "$work/sx-bench.exe")
nsis_size=$(stat -c %s "$work/nsis-bench.exe")
echo "setup program $sx_size bytes, NSIS installer $nsis_size bytes, ratio" \
  "$(python3 -c "print(f'{$sx_size / $nsis_size:.4f}')") (level ${SX_LEVEL:-default})"
