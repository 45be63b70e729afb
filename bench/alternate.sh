# Shared by the comparison benchmarks: the corpus, the setup project of the
# whole corpus, and the rounds that run two commands alternately.

# need_builds: sets sxpack and stub (SXPACK and STUB, default: build/native
# and build/cross of this checkout) and stops when one is not built.
need_builds() {
  sxpack=${SXPACK:-$root/build/native/tools/sxpack/sxpack}
  stub=${STUB:-$root/build/cross/setup/sxsetup.exe}
  [ -x "$sxpack" ] || { echo "no sxpack at $sxpack (build first)"; exit 1; }
  [ -f "$stub" ] || { echo "no setup program at $stub (build the cross tree first)"; exit 1; }
}

# need_tools TOOL...: stops with a message when one of them is missing.
need_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps)"; exit 1; }
  done
}

# bench_corpus WORK: the corpus folder WORK/corpus, made when it is missing by
# the corpus script (SX_CORPUS_MAKER, default ../shared/bench/make_corpus.py
# beside the checkout, else /work/shared/bench/make_corpus.py).
bench_corpus() {
  local maker=${SX_CORPUS_MAKER:-$root/../shared/bench/make_corpus.py}
  [ -f "$maker" ] || maker=/work/shared/bench/make_corpus.py
  mkdir -p "$1"
  if [ ! -d "$1/corpus" ]; then
    echo "Making the corpus in $1/corpus" >&2
    python3 "$maker" 1.0 "$1/corpus" >&2
  fi
  echo "$1/corpus"
}

# corpus_project FILE [SETUP-LINE]: a silent setup of the whole corpus (the
# folder corpus beside FILE) into C:\bench\sx, at the level SX_LEVEL (the
# builder's default when unset), with one more line for [Setup].
corpus_project() {
  cat > "$1" <<PROJECT
[Setup]
DefaultFolder=C:\\bench\\sx
Compression=zlib
${SX_LEVEL:+Level=$SX_LEVEL}
${2:-}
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

# alternate_rounds ROUNDS WORK NAME_A NAME_B GOAL PREPARE CMD_A CMD_B: runs
# the two commands alternately, once each per round with hyperfine, prints
# every round and the medians. PREPARE runs before each command (empty:
# nothing). The ratio is A / B.
alternate_rounds() {
  local rounds=$1 work=$2 name_a=$3 name_b=$4 goal=$5 prepare=$6 cmd_a=$7 cmd_b=$8
  local results=$work/rounds.txt
  local prepare_args=()
  [ -n "$prepare" ] && prepare_args=(--prepare "$prepare")
  : > "$results"
  for round in $(seq 1 "$rounds"); do
    hyperfine --runs 1 --style none --export-json "$work/round.json" "${prepare_args[@]}" \
      "$cmd_a" "$cmd_b" >/dev/null
    python3 - "$work/round.json" "$round" >> "$results" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, b = r[0]["mean"], r[1]["mean"]
print(f"{sys.argv[2]} {a:.3f} {b:.3f} {a / b:.4f}")
PY
    tail -1 "$results" | awk -v a="$name_a" -v b="$name_b" \
      '{printf "round %s: %s %s s, %s %s s, ratio %s\n", $1, a, $2, b, $3, $4}'
  done
  python3 - "$results" "$name_a" "$name_b" "$goal" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
a, b, goal = sys.argv[2], sys.argv[3], sys.argv[4]
print(f"median: {a} {statistics.median(float(r[1]) for r in rows):.2f} s, "
      f"{b} {statistics.median(float(r[2]) for r in rows):.2f} s, "
      f"ratio {statistics.median(float(r[3]) for r in rows):.3f} over {len(rows)} rounds (goal <= {goal})")
PY
}
