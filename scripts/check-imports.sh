#!/usr/bin/env bash
# Fails when a Windows program of the build needs a MinGW runtime DLL.
set -u
status=0
for exe in "$@"; do
  dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  for dll in $dlls; do
    case "${dll,,}" in
      libgcc*|libstdc++*|libwinpthread*|zlib1.dll|libz*)
        echo "$exe imports $dll"; status=1 ;;
    esac
  done
done
[ $status -eq 0 ] && echo "static imports OK: $#"
exit $status
