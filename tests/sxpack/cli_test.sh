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
# Names and texts with every byte from 0x80 up: an ANSI setup lists them as
# Windows-1252, a UTF-8 one as they are; the JSON is valid either way.
high=$(python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(0x80, 0x100)))')
mkdir -p "$work/enc/files"
python3 -c 'import sys; open(sys.argv[1].encode() + bytes(range(0x80, 0xC0)) + b".txt", "wb").write(b"x")' \
  "$work/enc/files/"
printf '[Texts]\nProductName=%s\n[Files]\nfiles\\*.txt=\n' "$high" > "$work/enc/ansi.sxp"
printf 'y' > "$work/enc/files/Προϊόν 张三.dat"
printf '[Setup]\nEncoding=utf-8\n[Texts]\nProductName=Продукт\n[Files]\nfiles\\*.dat=\n' > "$work/enc/utf8.sxp"
for kind in ansi utf8; do
  expect_rc 0 "$sxpack" build "$work/enc/$kind.sxp" --stub "$stub" -o "$work/enc/$kind.exe"
  expect_rc 0 "$sxpack" list "$work/enc/$kind.exe" --json
  cp "$work/out.txt" "$work/enc/$kind.json"
done
python3 - "$work/enc" <<'PY' || fail "list --json of non-ASCII names"
import json, sys
def cp1252(data):  # as Windows reads it: the five undefined bytes stay control characters
    return "".join(bytes([b]).decode("cp1252", errors="ignore") or chr(b) for b in data)
def load(name):
    return json.loads(open(sys.argv[1] + "/" + name, "rb").read().decode("utf-8", errors="strict"))
ansi, utf8 = load("ansi.json"), load("utf8.json")
assert ansi["encoding"] == "windows-1252" and utf8["encoding"] == "utf-8"
assert ansi["texts"]["ProductName"] == cp1252(bytes(range(0x80, 0x100)))
assert ansi["files"][0]["name"] == cp1252(bytes(range(0x80, 0xC0))) + ".txt"
assert utf8["texts"]["ProductName"] == "Продукт" and utf8["files"][0]["name"] == "Προϊόν 张三.dat"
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
echo "sxpack command line: all checks passed"
