# Shared by the benchmarks that run setup programs under Wine. Source it
# after setting root (the checkout) and work (the work folder):
#   . "$root/bench/wine_bench.sh"
# It checks the tools, makes a private Wine prefix in $work/wineprefix and
# the benchmark corpus in $work/corpus (make_corpus, write_corpus_project),
# and sets sxpack, stub, drive_c and corpus. start_pinned_wineserver starts the wine server
# on core 1 (see bench/README of the team: unpinned figures are noise) and
# stops it when the script ends; run the setups with "taskset -c 1 wine".
# Environment: SXPACK, STUB (default: build/native and build/cross of this
# checkout), SX_CORPUS_MAKER (default ../shared/bench/make_corpus.py).
sxpack=${SXPACK:-$root/build/native/tools/sxpack/sxpack}
stub=${STUB:-$root/build/cross/setup/sxsetup.exe}
maker=${SX_CORPUS_MAKER:-$root/../shared/bench/make_corpus.py}
[ -f "$maker" ] || maker=/work/shared/bench/make_corpus.py
for tool in hyperfine python3 wine taskset; do
  command -v $tool >/dev/null || { echo "needs $tool (scripts/install-deps)"; exit 1; }
done
[ -x "$sxpack" ] || { echo "no sxpack at $sxpack (build first)"; exit 1; }
[ -f "$stub" ] || { echo "no setup program at $stub (build the cross tree first)"; exit 1; }

export WINEPREFIX=$work/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$work"
[ -f "$WINEPREFIX/.sx-ready" ] || "$root/scripts/make-prefix.sh" "$WINEPREFIX"
drive_c=$WINEPREFIX/drive_c
corpus=$work/corpus
make_corpus() {
  [ -d "$corpus" ] || python3 "$maker" 1.0 "$corpus"
}

# write_corpus_project FILE: makes the corpus when missing and writes the
# project of a silent setup that installs all of it to C:\bench\sx (zlib).
write_corpus_project() {
  make_corpus
  cat > "$1" <<PROJECT
[Setup]
DefaultFolder=C:\\bench\\sx
Compression=zlib
[Options]
UseDefaultFolder=yes
Silent=yes
NoFinalMessage=yes
[Texts]
ProductName=Bench
[Folders]
root=C:\\bench\\sx
[Files]
corpus\\**=root
PROJECT
}

start_pinned_wineserver() {
  wineserver -k 2>/dev/null || true
  taskset -c 1 wineserver -p
  trap 'wineserver -k' EXIT
  wine wineboot >/dev/null 2>&1
}
