#!/usr/bin/env bash
# The decode path with a password against the same without one, natively:
# the ~200 MB corpus built into two setup programs, one of them password
# protected, and every file of each decoded by "sxpack verify" (the decoder
# of the setup program, into a counting sink), alternating, pinned to one
# core. Prints every round and the median of the ratios password / none.
#   bench/password_ratio.sh [ROUNDS]
# Environment: SX_LEVEL (the builder's Level=), SX_GOAL (the goal printed
# with the median), SXPACK, STUB (default: build/native and build/cross of
# this checkout), SX_BENCH_DIR (work folder, default /tmp/sxbench-password),
# SX_CORPUS_MAKER (the corpus script).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/alternate.sh"
rounds=${1:-5}
work=${SX_BENCH_DIR:-/tmp/sxbench-password}
need_tools hyperfine python3 taskset
need_builds
bench_corpus "$work" >/dev/null

password="a bench password"
corpus_project "$work/plain.sxp"
corpus_project "$work/password.sxp" "Password=$password"
for name in plain password; do
  "$sxpack" build "$work/$name.sxp" --stub "$stub" -o "$work/$name.exe" >/dev/null
done

password_cmd="taskset -c 1 $sxpack verify $work/password.exe --password '$password'"
plain_cmd="taskset -c 1 $sxpack verify $work/plain.exe"
alternate_rounds "$rounds" "$work" password none "${SX_GOAL:-1.25}" "" "$password_cmd" "$plain_cmd"
