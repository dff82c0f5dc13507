#!/usr/bin/env bash
# Two builds of sqrp against each other: every output file and every console
# byte must be the same. Runs both over generated songs (small songs with
# their data warnings and failures, the adversarial kinds, the empty and the
# typical song), one process per song with each set of options, then over a
# batch of generated songs with each batch option, and over one flat folder.
#
#   bench/same_bytes.sh OLD_SQRP NEW_SQRP MAKE_SONG
#
# Environment: SONGS (single-song runs, default 300), BATCH (default 2000).
# Prints one line per comparison and ends with "same" or the differences;
# exit status 1 when anything differs.
set -euo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
make_song=$(realpath "$3")
songs=${SONGS:-300}
batch=${BATCH:-2000}

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-same.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$make_song" rhythm-table rhythm.tbl
"$make_song" tree gen "$songs" >/dev/null
mkdir -p songs
find gen -name '*.SEQ' | sort | while IFS= read -r f; do cp "$f" "songs/$(basename "$f")"; done
for kind in typical empty step0_gate255 step0_chain gate_on_start seventeen_groups uninterpretable \
  tempo_repeats nested_repeats; do
  "$make_song" "$kind" "songs/$kind.SEQ" >/dev/null
done
cp rhythm.tbl songs/rhythm.tbl
printf '1 2 3\n' >songs/u220.tbl  # a program table too short: its message

differ=0
compared=0
# Runs one command with each binary in its own copy of `songs`, and compares
# the files each leaves and the bytes each prints.
compare() {
  local label=$1
  shift
  for side in old new; do
    rm -rf "run_$side"
    cp -r songs "run_$side"
    local bin=$old
    [ "$side" = new ] && bin=$new
    (cd "run_$side" && "$@" "$bin" >../out_$side 2>../err_$side </dev/null) || echo "status $?" >>"out_$side"
  done
  # A batch's elapsed time and a log's date are the only bytes that may differ.
  for f in out_old out_new err_old err_new run_old/run.log run_new/run.log; do
    [ -f "$f" ] && sed -i -E 's/[0-9]+\.[0-9]+(秒| s\))/T\1/; s/^---- [0-9-]+ [0-9:]+ /---- DATE /' "$f"
  done
  compared=$((compared + 1))
  if ! cmp -s out_old out_new || ! cmp -s err_old err_new || ! diff -r run_old run_new >/dev/null; then
    differ=$((differ + 1))
    echo "DIFFERENT: $label"
  fi
}

# One process per song, each option set over every song.
single() {
  local bin=${*: -1}
  local args=("${@:1:$#-1}")
  for f in *.SEQ; do
    "$bin" "$f" "${args[@]}" || echo "status $? for $f"
  done
}
for opts in "" "-d" "-d --smf" "--smf --lang=en" "-b -m -t" "-c -x" "-p1_4=u220.tbl -d" "-f rhythm.tbl -o outdir" \
  "--lang=en"; do
  mkdir -p songs/outdir
  # shellcheck disable=SC2086
  compare "each song: ${opts:-(no options)}" single $opts
  echo "compared each song with: ${opts:-(no options)}"
done

# The batch: a tree of songs, with its options.
rm -rf songs
mkdir songs
"$make_song" tree songs/tree "$batch" >/dev/null
cp rhythm.tbl songs/rhythm.tbl
run_batch() {
  local bin=${*: -1}
  local args=("${@:1:$#-1}")
  "$bin" --batch tree -oout "${args[@]}"
}
for opts in "" "-d" "--jobs=1" "--jobs=3 --smf" "--lang=en --log=run.log" "--dry-run" "--smf -d --jobs=15"; do
  compare "batch of $batch: ${opts:-(no options)}" run_batch $opts
  echo "compared the batch with: ${opts:-(no options)}"
done
# --update: a second run over the outputs of a first, and a third after one song changed.
update_twice() {
  local bin=${*: -1}
  "$bin" --batch tree -oout -d >/dev/null
  touch -d '2000-01-01' out/g00/f0/s00000.RCP
  "$bin" --batch tree -oout --update
  "$bin" --batch tree -oout --update --smf --lang=en
}
compare "batch of $batch: --update" update_twice
echo "compared the batch with: --update"

# One flat folder of the same number of songs: many workers writing into one
# folder, into an empty one and over a first run's outputs, and --update
# with a folder table of its own made newer.
rm -rf songs
mkdir songs
"$make_song" flat songs/flat "$batch" >/dev/null
cp rhythm.tbl songs/rhythm.tbl
flat_runs() {
  local bin=${*: -1}
  "$bin" --batch flat -oout --jobs=8
  "$bin" --batch flat -oout -d --smf
  "$bin" --batch flat -oout -d --update --smf
  cp rhythm.tbl flat/rhythm.tbl
  "$bin" --batch flat -oout --update --jobs=15
  "$bin" --batch flat --jobs=8 -d
}
compare "flat folder of $batch: new outputs, over outputs, --update, a folder table" flat_runs
echo "compared the flat folder"

if [ "$differ" -eq 0 ]; then
  echo "same: $compared comparisons, every file and console byte"
else
  echo "$differ of $compared comparisons differ"
  exit 1
fi
