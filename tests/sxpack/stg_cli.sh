#!/bin/sh
# Runs the built sxpack's stg commands on a temporary folder:
# create -> list -> delete -> compact -> extract, and checks the files.
set -eu
sxpack="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 200000 /dev/urandom > "$work/one.bin"
printf 'hello component\n' > "$work/two.txt"
: > "$work/three.dat"

"$sxpack" stg create "$work/pkg.stg" --filters zip,xor,blowfish --version 0x101 \
    "$work/one.bin" "$work/two.txt" "$work/three.dat"
"$sxpack" stg list "$work/pkg.stg" --json > "$work/list.json"
grep -q '"name": "two.txt", "id": 2, "attributes": "0x0200"' "$work/list.json"
"$sxpack" stg delete "$work/pkg.stg" one.bin
before=$(wc -c < "$work/pkg.stg")
"$sxpack" stg compact "$work/pkg.stg"
after=$(wc -c < "$work/pkg.stg")
[ "$after" -lt "$((before - 190000))" ]
"$sxpack" stg extract "$work/pkg.stg" -d "$work/out"
cmp "$work/two.txt" "$work/out/two.txt"
cmp "$work/three.dat" "$work/out/three.dat"
[ ! -e "$work/out/one.bin" ]
# A wrong password on a protected container: exit code 1 and code 5.
"$sxpack" stg create "$work/p.stg" --password secret "$work/two.txt"
if "$sxpack" stg list "$work/p.stg" --password wrong 2> "$work/err"; then exit 1; fi
grep -q 'code 5' "$work/err"
"$sxpack" stg extract "$work/p.stg" -d "$work/p" --password secret
cmp "$work/two.txt" "$work/p/two.txt"
# digest: the line to paste into the component list, the SHA-256 of the
# whole file; only for a package the setup program can open.
"$sxpack" stg digest "$work/pkg.stg" > "$work/digest"
[ "$(cat "$work/digest")" = "WebSHA256=$(sha256sum "$work/pkg.stg" | cut -d' ' -f1)" ]
if "$sxpack" stg digest "$work/p.stg" 2> "$work/err"; then exit 1; fi
grep -q 'wrong password' "$work/err"
if "$sxpack" stg digest "$work/two.txt" 2> "$work/err"; then exit 1; fi
grep -q 'not a container' "$work/err"
echo "sxpack stg: all commands passed"
