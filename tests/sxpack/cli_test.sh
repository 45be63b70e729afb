#!/usr/bin/env bash
# The sxpack command line: exit codes, messages, JSON output, no progress
# line when the output is not a terminal, nothing written on errors; help and
# version; the stub found without --stub; init; projects named from their
# own folder.
#   cli_test.sh SXPACK SOURCE-DIR WORK-DIR VERSION
set -euo pipefail
sxpack=$1 source=$2 work=$3 version=$4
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
expect_rc 0 "$sxpack" --version
[ "$(cat "$work/out.txt")" = "sxpack (sxsetup) $version" ] || fail "--version printed $(cat "$work/out.txt")"
expect_rc 2 "$sxpack"
expect_rc 2 "$sxpack" frobnicate x
expect_rc 2 "$sxpack" help frobnicate
expect_rc 2 "$sxpack" frobnicate --help
expect_rc 2 "$sxpack" build p.sxp --name x

# "sxpack help COMMAND" and "sxpack COMMAND --help" print the same text, for
# every command of the overview and every stg command of its own list.
commands() { sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p'; }
"$sxpack" --help | commands > "$work/commands.txt"
"$sxpack" help stg | commands | sed 's/^/stg /' >> "$work/commands.txt"
grep -qx init "$work/commands.txt" && grep -qx "stg create" "$work/commands.txt" || fail "commands not listed"
while read -r command; do
  # shellcheck disable=SC2086  # "stg create" is two words
  "$sxpack" help $command > "$work/help.txt" || fail "help $command"
  # shellcheck disable=SC2086
  "$sxpack" $command --help > "$work/dash-help.txt" || fail "$command --help"
  grep -q "^Usage: sxpack $command " "$work/help.txt" || fail "help $command shows no usage"
  cmp -s "$work/help.txt" "$work/dash-help.txt" || fail "help $command and $command --help differ"
done < "$work/commands.txt"
expect_rc 2 "$sxpack" list a.exe b.exe
expect_rc 2 "$sxpack" extract "$stub"
expect_rc 2 "$sxpack" build p.sxp --threads 0

# The example writes uninstall information: without an uninstaller beside
# the stub the build stops and says where it looked.
expect_rc 1 "$sxpack" build "$source/examples/hello/hello.sxp" --stub "$stub" -o "$work/hello.exe"
grep -q "$(dirname "$stub")/ovUninst.exe (beside the setup program) is missing" "$work/out.txt" \
  || fail "no message naming where the uninstaller was looked for"
[ ! -e "$work/hello.exe" ] || fail "a build without an uninstaller wrote its output"
expect_rc 1 "$sxpack" build "$source/examples/hello/hello.sxp" --stub "$stub" --uninstaller "$work/none.exe"
grep -q -- "--uninstaller: file not found" "$work/out.txt" || fail "missing --uninstaller file message"
expect_rc 0 "$sxpack" build "$source/examples/hello/hello.sxp" --stub "$stub" --uninstaller none -o "$work/plain.exe"
expect_rc 0 "$sxpack" list "$work/plain.exe"
grep -q "^Uninstaller: none$" "$work/out.txt" || fail "list does not say there is no uninstaller"

# A build through a pipe: no progress line, one summary line. The stub
# itself stands in for the uninstaller.
expect_rc 0 "$sxpack" build "$source/examples/hello/hello.sxp" --stub "$stub" --uninstaller "$stub" -o "$work/hello.exe"
[ "$(wc -l < "$work/out.txt")" -eq 1 ] || { cat "$work/out.txt"; fail "more than the summary line"; }
grep -q $'\r' "$work/out.txt" && fail "a progress line went into a pipe"

expect_rc 0 "$sxpack" list "$work/hello.exe" --json
python3 - "$work/out.txt" "$(stat -c %s "$stub")" <<'PY' || fail "list --json is not the expected JSON"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["texts"]["ProductName"] == "Hello Example"
assert len(d["files"]) == 7 and d["folders"][2] == "<TempDir>\\hello-setup"
assert d["dataOffset"] + sum(f["packedSize"] for f in d["files"]) == d["packageSize"]
assert d["uninstaller"]["size"] == int(sys.argv[2]) and d["uninstaller"]["fault"] == ""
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
grep -q "OK, 7 files, .* bytes, uninstaller $(stat -c %s "$stub") bytes, checksum matches$" "$work/out.txt" || fail "verify does not check the uninstaller"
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
# A project named without a folder, built from its own folder.
mkdir -p "$work/own"
printf '[Texts]\nProductName=Own\n[Files]\nreadme.txt=Target\n' > "$work/own/my.sxp"
echo "read me" > "$work/own/readme.txt"
(cd "$work/own" && expect_rc 0 "$sxpack" build my.sxp --stub "$stub")
"$sxpack" list "$work/own/my.exe" | grep -q "readme.txt" || fail "my.sxp from its own folder"

# The stub without --stub: from SXPACK_STUB, or beside the program in the
# layout of the package (bin/sxpack, share/sxsetup/sxsetup.exe).
mkdir -p "$work/root/bin" "$work/root/share/sxsetup"
cp "$sxpack" "$work/root/bin/sxpack"
cp "$stub" "$work/root/share/sxsetup/sxsetup.exe"
expect_rc 0 "$work/root/bin/sxpack" build "$work/own/my.sxp" -o "$work/own/beside.exe"
grep -qF "built on $work/root/share/sxsetup/sxsetup.exe" "$work/out.txt" || { cat "$work/out.txt"; fail "stub of the layout"; }
cp "$stub" "$work/env-stub.exe"
SXPACK_STUB=$work/env-stub.exe expect_rc 0 "$work/root/bin/sxpack" build "$work/own/my.sxp" -o "$work/own/env.exe"
grep -qF "built on $work/env-stub.exe" "$work/out.txt" || { cat "$work/out.txt"; fail "stub of SXPACK_STUB"; }
SXPACK_STUB=$work/missing.exe expect_rc 1 "$sxpack" build "$work/own/my.sxp" -o "$work/own/none.exe"
grep -qF "SXPACK_STUB is not a file: $work/missing.exe" "$work/out.txt" || fail "missing SXPACK_STUB"
[ ! -e "$work/own/none.exe" ] || fail "built on a missing stub"

# init: a starter project that builds as it is; a second init writes nothing.
expect_rc 0 "$sxpack" init "$work/Starter Kit"
grep -qx "ProductName=Starter Kit" "$work/Starter Kit/setup.sxp" || fail "init: product name from the folder"
expect_rc 0 "$sxpack" init "$work/named" --name "Widget Pro"
expect_rc 0 "$sxpack" build "$work/named/setup.sxp" --stub "$stub" --uninstaller "$stub"
expect_rc 0 "$sxpack" verify "$work/named/setup.exe"
echo "changed" > "$work/named/files/readme.txt"
expect_rc 1 "$sxpack" init "$work/named" --name "Other"
grep -q "not overwriting" "$work/out.txt" || fail "init over a project: $(cat "$work/out.txt")"
[ "$(cat "$work/named/files/readme.txt")" = changed ] || fail "init overwrote a file"
grep -qx "ProductName=Widget Pro" "$work/named/setup.sxp" || fail "init rewrote the project"
expect_rc 2 "$sxpack" init "$work/bad" --name "a/b"
grep -q "no \\\\ / : \* ?" "$work/out.txt" || fail "init: unusable name message $(cat "$work/out.txt")"
[ ! -e "$work/bad" ] || fail "init with an unusable name wrote something"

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
