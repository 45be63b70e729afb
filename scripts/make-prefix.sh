#!/usr/bin/env bash
# Creates a private Wine prefix for the tests: no window manager handshake,
# no links into $HOME, no menu entries.
#   make-prefix.sh DIR [win32|win64]     (default win32)
set -euo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEARCH=${2:-win32} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
lock=${prefix%/}.lock
exec 9>"$lock"
flock 9
[ -f "$prefix/.sx-ready" ] && exit 0
rm -rf "$prefix"
env -u DISPLAY wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w
user_dir="$prefix/drive_c/users/$(id -un)"
for link in "$user_dir"/*; do
  if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
done
echo disable > "$prefix/.update-timestamp"
touch "$prefix/.sx-ready"
