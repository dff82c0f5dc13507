#!/usr/bin/env bash
# The committed song files are what testkit/make_songs.cpp writes: the
# example song byte for byte, and the seed corpus file for file, with no seed
# missing on either side.
#   usage: seed_files_test.sh MAKE_SONGS SOURCE_DIR
set -u
make_songs=${1:?usage: seed_files_test.sh MAKE_SONGS SOURCE_DIR}
source_dir=${2:?usage: seed_files_test.sh MAKE_SONGS SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$make_songs" example "$scratch/example" || { echo "sqrp_make_songs example failed" >&2; exit 1; }
"$make_songs" corpus "$scratch/corpus" || { echo "sqrp_make_songs corpus failed" >&2; exit 1; }
mkdir -p "$scratch/family"
"$make_songs" rcp-family "$scratch/family/rcp_family" || { echo "sqrp_make_songs rcp-family failed" >&2; exit 1; }

failures=0
if ! cmp "$scratch/example/EXAMPLE.SEQ" "$source_dir/examples/EXAMPLE.SEQ"; then
  echo "examples/EXAMPLE.SEQ is not what sqrp_make_songs example writes" >&2
  failures=$((failures + 1))
fi
[ "$(ls "$scratch/example")" = EXAMPLE.SEQ ] || { echo "sqrp_make_songs example wrote more than EXAMPLE.SEQ" >&2; failures=$((failures + 1)); }
for target in seq_conversion text_tables rcp_family; do
  written=$scratch/corpus/$target committed=$source_dir/fuzz/corpus/$target
  [ "$target" = rcp_family ] && written=$scratch/family/$target
  [ -d "$written" ] || { echo "no $target seeds written" >&2; failures=$((failures + 1)); continue; }
  for f in "$written"/*; do
    name=$target/$(basename "$f")
    if [ ! -f "$committed/${f##*/}" ]; then
      echo "fuzz/corpus/$name is written but not committed" >&2
      failures=$((failures + 1))
    elif ! cmp "$f" "$committed/${f##*/}"; then
      echo "fuzz/corpus/$name differs from what sqrp_make_songs corpus writes" >&2
      failures=$((failures + 1))
    fi
  done
  for f in "$committed"/*; do
    [ -f "$written/${f##*/}" ] || { echo "fuzz/corpus/$target/${f##*/} is committed but not written" >&2; failures=$((failures + 1)); }
  done
done
[ "$(ls "$scratch/corpus")" = "$(printf 'seq_conversion\ntext_tables')" ] ||
  { echo "sqrp_make_songs corpus wrote other folders: $(ls "$scratch/corpus")" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || { echo "$failures difference(s)" >&2; exit 1; }
