#!/usr/bin/env bash
# Builds setup programs with sxpack.exe (under Wine) onto the probe program,
# then checks them with icoutils and binutils and runs them under Wine.
#   probe_setup_test.sh WINE-RUN SXPACK.EXE SXPROBE.EXE EXAMPLES-DIR WORK-DIR
set -euo pipefail
run=$1 sxpack=$2 probe=$3 examples=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAILED: $*"; exit 1; }

# 1. The example project (icon, version information, folders with macros).
# The example writes uninstall information; the probe stands in for the
# uninstaller too.
"$run" "$sxpack" build "$examples/hello/hello.sxp" --stub "$probe" --uninstaller "$probe" -o "$work/hello.exe"
wrestool -l "$work/hello.exe" > "$work/wrestool.txt" || fail "wrestool cannot list the setup program"
cat "$work/wrestool.txt"
for expected in "--type=10 --name='SX_STORAGE'" "--type=10 --name='UNINSTALLER'" "--type=10 --name='SX_CHECKSUM'" \
                "--type=5 --name='DLG_CONFIRM'" "--type=14 --name=1" "--type=16 --name=1" "--type=24 --name=1" \
                "--type=3 --name=1" "--type=3 --name=2"; do
  grep -qF -- "$expected" "$work/wrestool.txt" || fail "wrestool does not list $expected"
done
[ "$(grep -c -- "--type=10 --name='SX_STORAGE'" "$work/wrestool.txt")" = 1 ] || fail "the placeholder package was not replaced"
i686-w64-mingw32-objdump -p "$work/hello.exe" > "$work/objdump.txt" || fail "objdump cannot read the setup program"
grep -q "SX_STORAGE" "$work/objdump.txt" || fail "objdump does not show SX_STORAGE"
# The version resource carries the project's strings; the icon is the project's.
wrestool -x --raw --type=16 --name=1 "$work/hello.exe" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' \
  | grep -q "Example Company" || fail "version information lacks the company"
wrestool -x --type=14 --name=1 -o "$work/icon.ico" "$work/hello.exe"
cmp -s <(icotool -l "$work/icon.ico") <(icotool -l "$examples/hello/hello.ico") || fail "the icon is not the project's"

# 2. The setup program finds its package under Wine and decodes every file.
"$run" "$work/hello.exe" > "$work/run.txt" 2>&1 || { cat "$work/run.txt"; fail "the setup program failed"; }
cat "$work/run.txt"
grep -q "decoded 7 files" "$work/run.txt" || fail "not every file was decoded"

# 3. A password project: the right password decodes, a wrong one is refused.
cp -r "$examples/hello/." "$work/project"
sed -e 's/^\[Setup\]$/[Setup]\nPassword=open sesame/' "$examples/hello/hello.sxp" > "$work/project/secret.sxp"
"$run" "$sxpack" build "$work/project/secret.sxp" --stub "$probe" --uninstaller none -o "$work/secret.exe"
"$run" "$work/secret.exe" --password "open sesame" > "$work/secret.txt" 2>&1 || { cat "$work/secret.txt"; fail "password setup"; }
grep -q "decoded 7 files" "$work/secret.txt" || fail "password setup did not decode"
if "$run" "$work/secret.exe" --password "open sesame!" > "$work/wrong.txt" 2>&1; then fail "a wrong password was accepted"; fi
grep -q "wrong password" "$work/wrong.txt" || fail "no clear message for a wrong password"
"$run" "$sxpack" verify "$work/secret.exe" --password "open sesame" || fail "sxpack verify with the password"
if "$run" "$sxpack" verify "$work/secret.exe" --password "wrong" > "$work/verify.txt" 2>&1; then fail "verify accepted a wrong password"; fi
grep -q "wrong password" "$work/verify.txt" || fail "verify gave no clear message"

# 4. Dialogs and client libraries travel as zlib streams that the setup
#    program unpacks (the probe itself stands in for both libraries).
cp "$probe" "$work/project/library.dll"
sed -e 's/^\[Setup\]$/[Setup]\nDialogsLibrary=library.dll\nClientLibrary=library.dll/' \
  "$examples/hello/hello.sxp" > "$work/project/libraries.sxp"
"$run" "$sxpack" build "$work/project/libraries.sxp" --stub "$probe" --uninstaller none -o "$work/libraries.exe"
"$run" "$work/libraries.exe" > "$work/libraries.txt" 2>&1 || { cat "$work/libraries.txt"; fail "libraries setup"; }
grep -q "^DIALOGS: " "$work/libraries.txt" && grep -q "^CLIENT_DLL: " "$work/libraries.txt" \
  || { cat "$work/libraries.txt"; fail "the libraries were not unpacked"; }

# 5. Reproducible: a second build is byte-identical.
"$run" "$sxpack" build "$examples/hello/hello.sxp" --stub "$probe" --uninstaller "$probe" -o "$work/hello2.exe"
cmp "$work/hello.exe" "$work/hello2.exe" || fail "two builds differ"
echo "e2e probe setup: all checks passed"
