# Shared by the benchmarks that run setup programs under Wine. Source it
# after setting root (the checkout) and work (the work folder):
#   . "$root/bench/wine_bench.sh"
# It checks the tools, makes a private Wine prefix in $work/wineprefix and
# the benchmark corpus in $work/corpus (make_corpus, write_corpus_project,
# through bench/alternate.sh), and sets sxpack, stub, drive_c and corpus.
# start_pinned_wineserver starts the wine server on core 1 (see bench/README
# of the team: unpinned figures are noise) and stops it when the script
# ends; run the setups with "taskset -c 1 wine".
# Environment: SXPACK, STUB (default: build/native and build/cross of this
# checkout), SX_CORPUS_MAKER (default ../shared/bench/make_corpus.py),
# SX_LEVEL (the builder's Level= of the corpus project).
. "$root/bench/alternate.sh"
need_tools hyperfine python3 wine taskset
need_builds

export WINEPREFIX=$work/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$work"
[ -f "$WINEPREFIX/.sx-ready" ] || "$root/scripts/make-prefix.sh" "$WINEPREFIX"
drive_c=$WINEPREFIX/drive_c
corpus=$work/corpus
make_corpus() {
  bench_corpus "$work" >/dev/null
}

# write_corpus_project FILE: makes the corpus when missing and writes the
# project of a silent setup that installs all of it to C:\bench\sx (zlib).
write_corpus_project() {
  make_corpus
  corpus_project "$1"
}

start_pinned_wineserver() {
  wineserver -k 2>/dev/null || true
  taskset -c 1 wineserver -p
  trap 'wineserver -k' EXIT
  wine wineboot >/dev/null 2>&1
}
