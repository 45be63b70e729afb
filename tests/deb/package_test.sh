#!/usr/bin/env bash
# The Debian package as a user has it: unpacked into a temporary root, its
# sxpack prints its version, starts a project with init and builds it and
# the example with the package's own setup program (no --stub); lists,
# verifies and extracts the result; the new project installs under Wine.
# lintian finds no error, and the manual page covers every command.
# Every Windows program that the cross build lists for the package is in it.
#   package_test.sh DEB CROSS-BUILD-DIR WORK-DIR
set -euo pipefail
deb=$(realpath "$1") cross=$(realpath "$2") work=$3
run=$cross/wine-run.sh prefix=$cross/wineprefix
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
fail() { echo "FAILED: $*"; exit 1; }

echo "--- lintian"
lintian --fail-on error "$deb" | tee "$work/lintian.txt" \
  || fail "lintian reports errors"

root=$work/root
dpkg-deb -x "$deb" "$root"
sxpack=$root/usr/bin/sxpack
stub=$root/usr/share/sxsetup/sxsetup.exe
for file in "$stub" "$root/usr/share/sxsetup/sxdialogs_de.dll" "$root/usr/share/man/man1/sxpack.1.gz" \
            "$root/usr/share/doc/sxsetup/copyright" "$root/usr/share/doc/sxsetup/project-file.md" \
            "$root/usr/share/sxsetup/examples/hello/hello.sxp"; do
  [ -f "$file" ] || fail "the package has no ${file#"$root"}"
done
while read -r program; do
  cmp "$program" "$root/usr/share/sxsetup/$(basename "$program")" || fail "the package lacks $program"
done < "$cross/package-programs.txt"

echo "--- sxpack --version"
version=$(dpkg-deb -f "$deb" Version)
[ "$("$sxpack" --version)" = "sxpack (sxsetup) $version" ] || fail "version: $("$sxpack" --version)"
[ "$(basename "$deb")" = "sxsetup_${version}_amd64.deb" ] || fail "package name $(basename "$deb")"

echo "--- manual page"
"$here/../sxpack/man_test.sh" "$sxpack" "$root/usr/share/man/man1/sxpack.1.gz" "$work/man"

build() {  # build PROJECT OUT: no --stub; the package's own setup program
  "$sxpack" build "$1" -o "$2" > "$work/build.txt" || { cat "$work/build.txt"; fail "build $1"; }
  grep -qF "built on $stub" "$work/build.txt" || { cat "$work/build.txt"; fail "build $1 did not take $stub"; }
}

echo "--- sxpack init and build"
"$sxpack" init "$work/project" --name "SX Deb Test"
# Silent, and nothing started at the end: the test runs without a display.
sed -i -e 's/^Silent=no$/Silent=yes/' -e 's/^RunAfterExtract=yes$/RunAfterExtract=no/' "$work/project/setup.sxp"
grep -qx "Silent=yes" "$work/project/setup.sxp" || fail "the starter project has no Silent= line"
drive_c=$prefix/drive_c
mkdir -p "$drive_c/sxdebtest"
build "$work/project/setup.sxp" "$drive_c/sxdebtest/debtest.exe"

echo "--- the example: build, list, verify, extract"
cp -r "$root/usr/share/sxsetup/examples/hello" "$work/hello"
build "$work/hello/hello.sxp" "$work/hello.exe"
"$sxpack" list "$work/hello.exe" | grep -q "notepad.exe" || fail "list does not show the example's command"
"$sxpack" verify "$work/hello.exe" | grep -q "OK, 7 files" || fail "verify of the example"
"$sxpack" extract "$work/hello.exe" -d "$work/extracted" > /dev/null
cmp "$work/extracted/ProgramFilesDir/Hello Example/docs/guide.txt" "$work/hello/files/docs/guide.txt" \
  || fail "extracted file differs"

echo "--- install under Wine"
installed="$drive_c/Program Files/SX Deb Test"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SX Deb Test'
rm -rf "$installed" "$drive_c/debtest.log"
set +e
timeout 300 "$run" 'C:\sxdebtest\debtest.exe' < /dev/null > "$work/wine.txt" 2>&1
code=$?
set -e
tr -d '\r' < "$drive_c/debtest.log" 2>/dev/null && echo || true
[ "$code" -eq 0 ] || { cat "$work/wine.txt"; fail "the setup program ended with $code"; }
cmp "$installed/readme.txt" "$work/project/files/readme.txt" || fail "readme.txt not installed"
"$run" reg query "$key" > "$work/reg.txt" 2>&1 || fail "no uninstall record"
"$run" reg delete "$key" /f > /dev/null 2>&1
rm -rf "$installed" "$drive_c/sxdebtest" "$drive_c/debtest.log"
echo "Debian package: all checks passed"
