#!/usr/bin/env bash
# A silent install of the ~200 MB corpus under Wine with a password (the
# package protected, the password given with /PASSWORD=) against the same
# install without one, in the same run, alternating, pinned to one core.
# Prints every round and the median of the ratios password / none.
#   bench/password_install_ratio.sh [ROUNDS]
# Environment: SX_LEVEL (the builder's Level=), SX_GOAL (the goal printed
# with the median), SXPACK, STUB, SX_BENCH_DIR (work folder, default
# /tmp/sxbench-password-install), SX_CORPUS_MAKER; see bench/wine_bench.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
work=${SX_BENCH_DIR:-/tmp/sxbench-password-install}
. "$root/bench/wine_bench.sh"
make_corpus

password="a-bench-password"
corpus_project "$work/plain.sxp"
corpus_project "$work/password.sxp" "Password=$password"
for name in plain password; do
  "$sxpack" build "$work/$name.sxp" --stub "$stub" -o "$drive_c/$name.exe" >/dev/null
done

start_pinned_wineserver
password_cmd="taskset -c 1 wine C:\\\\password.exe /PASSWORD=$password"
plain_cmd="taskset -c 1 wine C:\\\\plain.exe"
alternate_rounds "$rounds" "$work" password none "${SX_GOAL:-1.25}" "rm -rf '$drive_c/bench'" "$password_cmd" \
  "$plain_cmd"
# Both installs must hold the same bytes.
rm -rf "$drive_c/bench"
taskset -c 1 wine 'C:\password.exe' "/PASSWORD=$password" >/dev/null 2>&1
mv "$drive_c/bench/sx" "$drive_c/bench/with-password"
taskset -c 1 wine 'C:\plain.exe' >/dev/null 2>&1
diff -r -q "$drive_c/bench/with-password" "$drive_c/bench/sx" && echo "installed files identical"
