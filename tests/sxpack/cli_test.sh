#!/usr/bin/env bash
# The sxpack command line: exit codes, messages, JSON output, no progress
# line when the output is not a terminal, nothing written on errors.
#   cli_test.sh SXPACK SOURCE-DIR WORK-DIR
set -euo pipefail
sxpack=$1 source=$2 work=$3
stub=$source/tests/fuzz/seeds/fuzz_pe_resources/mini.exe
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAILED: $*"; exit 1; }
expect_rc() {  # expect_rc CODE COMMAND...: runs the command, output in $work/out.txt
  local code=$1; shift
  set +e; "$@" > "$work/out.txt" 2>&1; local rc=$?; set -e
  [ $rc -eq "$code" ] || { cat "$work/out.txt"; fail "exit code $rc instead of $code: $*"; }
}

expect_rc 0 "$sxpack" --help
grep -q "build PROJECT" "$work/out.txt" || fail "help does not name build"
expect_rc 2 "$sxpack"
expect_rc 2 "$sxpack" frobnicate x
expect_rc 2 "$sxpack" list a.exe b.exe
expect_rc 2 "$sxpack" extract "$stub"
expect_rc 2 "$sxpack" build p.sxp --threads 0

# A build through a pipe: no progress line, one summary line.
expect_rc 0 "$sxpack" build "$source/examples/hello/hello.sxp" --stub "$stub" -o "$work/hello.exe"
[ "$(wc -l < "$work/out.txt")" -eq 1 ] || { cat "$work/out.txt"; fail "more than the summary line"; }
grep -q $'\r' "$work/out.txt" && fail "a progress line went into a pipe"

expect_rc 0 "$sxpack" list "$work/hello.exe" --json
python3 - "$work/out.txt" <<'PY' || fail "list --json is not the expected JSON"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["texts"]["ProductName"] == "Hello Example"
assert len(d["files"]) == 7 and d["folders"][2] == "<TempDir>\\hello-setup"
assert d["dataOffset"] + sum(f["packedSize"] for f in d["files"]) == d["packageSize"]
PY
expect_rc 0 "$sxpack" verify "$work/hello.exe"
expect_rc 0 "$sxpack" extract "$work/hello.exe" -d "$work/out"
cmp "$work/out/ProgramFilesDir/Hello Example/docs/guide.txt" "$source/examples/hello/files/docs/guide.txt" \
  || fail "extracted file differs"

# Errors: exit code 1, a message naming the file; nothing written.
printf '[Texts]\nProductName=x\n[Files]\nnothere.txt=Target\n' > "$work/bad.sxp"
expect_rc 1 "$sxpack" build "$work/bad.sxp" --stub "$stub" -o "$work/bad.exe"
grep -q "bad.sxp:4: nothere.txt: file not found" "$work/out.txt" || fail "project error message"
[ ! -e "$work/bad.exe" ] || fail "a failed build wrote its output"
expect_rc 1 "$sxpack" verify "$stub"
grep -q "no SX_STORAGE resource" "$work/out.txt" || fail "missing package message"
head -c 1500 "$work/hello.exe" > "$work/cut.exe"
expect_rc 1 "$sxpack" list "$work/cut.exe"
grep -q "damaged or not a Windows program" "$work/out.txt" || fail "truncated program message"
# A downloaded component without WebSHA256: a warning that names the list
# line; with --strict an error, and nothing written.
printf '[Runtime]\nWebAddress=https://example.invalid/rt.stg\nWebSize=10\n' > "$work/components.ini"
printf '[Setup]\nComponentList=components.ini\n[Texts]\nProductName=x\n[Components]\nRuntime\n' > "$work/comp.sxp"
expect_rc 0 "$sxpack" build "$work/comp.sxp" --stub "$stub" -o "$work/comp.exe"
grep -q "^sxpack: warning: .*components.ini:1: \[Runtime\] has a WebAddress but no WebSHA256" "$work/out.txt" \
  || fail "no warning for a download without digest"
rm "$work/comp.exe"
expect_rc 1 "$sxpack" build "$work/comp.sxp" --stub "$stub" -o "$work/comp.exe" --strict
grep -q "^sxpack: error: .*\[Runtime\] has a WebAddress but no WebSHA256" "$work/out.txt" || fail "--strict"
[ ! -e "$work/comp.exe" ] || fail "a strict build with warnings wrote its output"
expect_rc 2 "$sxpack" list "$work/hello.exe" --strict
echo "sxpack command line: all checks passed"
