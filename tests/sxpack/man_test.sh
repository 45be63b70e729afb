#!/usr/bin/env bash
# The manual page renders without a warning and covers every command and
# every option that the usage texts of sxpack name.
#   man_test.sh SXPACK MANPAGE WORK-DIR
set -euo pipefail
sxpack=$1 page=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAILED: $*"; exit 1; }

MANWIDTH=250 MANPAGER=cat LC_ALL=C.UTF-8 man --warnings -l "$page" > "$work/page.txt" 2> "$work/warnings.txt" \
  || fail "man cannot render $page"
[ ! -s "$work/warnings.txt" ] || { cat "$work/warnings.txt"; fail "man warns"; }
# Plain text: no overstrikes; the minus signs groff may render as U+2010 or U+2212.
sed -e 's/.\x08//g' -e 's/\xe2\x80\x90/-/g' -e 's/\xe2\x88\x92/-/g' "$work/page.txt" > "$work/plain.txt"

commands() { sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p'; }
"$sxpack" --help | commands > "$work/commands.txt"
"$sxpack" help stg | commands | sed 's/^/stg /' >> "$work/commands.txt"
[ "$(wc -l < "$work/commands.txt")" -gt 5 ] || fail "no commands found in the usage texts"
while read -r command; do
  grep -q "^ *sxpack $command " "$work/plain.txt" || fail "the page has no heading for $command"
  # shellcheck disable=SC2086  # "stg create" is two words
  "$sxpack" help $command | sed -n '/^Options:/,/^$/s/^  \([^ ].*\)/\1/p' > "$work/options.txt"
  while read -r option; do
    grep -qF -- "$option" "$work/plain.txt" || fail "the page lacks option \"$option\" of $command"
  done < "$work/options.txt"
done < "$work/commands.txt"
"$sxpack" --help | sed -n '/^Options:/,/^$/s/^  \([^ ].*\)/\1/p' > "$work/options.txt"
while read -r option; do
  grep -qF -- "$option" "$work/plain.txt" || fail "the page lacks global option \"$option\""
done < "$work/options.txt"
echo "manual page: $(wc -l < "$work/commands.txt") commands, all options found"
