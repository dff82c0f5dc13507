#!/usr/bin/env bash
# Installs the built program into a temporary prefix, moves the prefix
# elsewhere, and converts a song with no rhythm table in the current
# directory or along PATH: the installed default table is found relative to
# the program and named.
#   usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/first" >/dev/null
mv "$scratch/first" "$scratch/moved"
for f in bin/sqrp share/sqrp/rhythm.tbl share/man/man1/sqrp.1 share/bash-completion/completions/sqrp; do
  [ -e "$scratch/moved/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
grep -q '^\.TH SQRP 1 .*"sqrp [0-9]' "$scratch/moved/share/man/man1/sqrp.1" || { echo "man page without its version" >&2; exit 1; }

mkdir "$scratch/work"
cp "$source/examples/EXAMPLE.SEQ" "$scratch/work/SONG.SEQ"
cd "$scratch/work"
out=$(PATH=/nonexistent SQRP_LANG=en "$scratch/moved/bin/sqrp" SONG </dev/null)
expected="Using the default rhythm table $scratch/moved/share/sqrp/rhythm.tbl."
if ! grep -qxF "$expected" <<<"$out"; then
  printf 'the default table was not named as expected; output:\n%s\n' "$out" >&2
  exit 1
fi
[ -s SONG.RCP ] || { echo "no SONG.RCP" >&2; exit 1; }
# The header's first rhythm definition comes from the installed table.
first=$(head -n 1 "$scratch/moved/share/sqrp/rhythm.tbl" | cut -f 1)
dd if=SONG.RCP bs=1 skip=$((0x206)) count=${#first} 2>/dev/null | grep -qxF "$first" || {
  echo "the first rhythm definition is not the installed table's" >&2
  exit 1
}
echo "installed, moved, and converted with the default table"
