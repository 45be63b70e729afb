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
# default the one of build/cross), SX_BENCH_DIR
# (work folder outside the repository, default /tmp/sxbench), SX_CORPUS_MAKER
# (the corpus script, default ../shared/bench/make_corpus.py beside the
# checkout, else /work/shared/bench/make_corpus.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/alternate.sh"
rounds=${1:-5}
sxpack=${SXPACK:-$root/build/native/tools/sxpack/sxpack}
level_line=${SX_LEVEL:+Level=$SX_LEVEL}
stub=${STUB:-$root/build/cross/setup/sxsetup.exe}
work=${SX_BENCH_DIR:-/tmp/sxbench}
maker=${SX_CORPUS_MAKER:-$root/../shared/bench/make_corpus.py}
[ -f "$maker" ] || maker=/work/shared/bench/make_corpus.py
for tool in hyperfine makensis python3; do
  command -v $tool >/dev/null || { echo "needs $tool (scripts/install-deps)"; exit 1; }
done
[ -x "$sxpack" ] || { echo "no sxpack at $sxpack (build first)"; exit 1; }
[ -f "$stub" ] || { echo "no stub at $stub (build the cross tree first)"; exit 1; }

mkdir -p "$work"
corpus=$work/corpus
if [ ! -d "$corpus" ]; then
  echo "Making the corpus in $corpus"
  python3 "$maker" 1.0 "$corpus"
fi

# The same files for both: the whole corpus into one folder tree.
cat > "$work/bench.sxp" <<PROJECT
[Setup]
DefaultFolder=<ProgramFilesDir>\\Bench
Compression=zlib
$level_line
[Options]
UseDefaultFolder=yes
[Texts]
ProductName=Bench
[Folders]
root=<ProgramFilesDir>\\Bench
[Files]
corpus\\**=root
PROJECT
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
