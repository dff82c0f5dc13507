#!/usr/bin/env bash
# A folder of songs: one `sqrp --batch` against one sqrp process per song and
# against `cp -r` of the same tree, then the peak memory of the batch for
# 1,000 and 10,000 songs, and a byte-for-byte comparison of the outputs of
# the batch and of the per-song runs.
#
#   bench/batch_bench.sh [BUILD_DIR]      (default: build-bench in the source tree)
#
# Environment: SONGS (default 10000), RUNS (samples of each command, default 5),
# MEM_SONGS (the tree sizes whose peak memory is measured, default "1000 SONGS"),
# SHAPE (tree, default, or flat: every song in one folder, sqrp_make_song flat).
# The tree holds small songs (a few KB), about 5 % of them with a data warning
# and about 2 % that do not convert (not songs, or cut short), 100 to a folder
# in two levels of folders (sqrp_make_song tree).
#
# The batch is also timed with --jobs=1 and --jobs=8, for the gain of its
# workers over one.
#
# The comparison is about using the cores: the batch runs with its default
# number of jobs (one per core) and the per-song runs with xargs -P$(nproc).
# The memory figures use --jobs=15 and the default.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$bench_root/build-bench}
songs=${SONGS:-10000}
runs=${RUNS:-5}
shape=${SHAPE:-tree}
ensure_build "$build"
build=$(cd "$build" && pwd)
sqrp=$build/sqrp
make_song=$build/bench/sqrp_make_song
cores=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
machine
"$make_song" rhythm-table rhythm.tbl
"$make_song" "$shape" tree "$songs"
cp -r tree persong  # the per-song runs write beside their inputs
echo "tree: $(find tree -type f | wc -l) files, $(du -sk tree | cut -f1) KiB"

# The three commands. sqrp never waits for a key here: xargs gives the
# commands it starts /dev/null as standard input, and a batch never waits.
batch() { "$sqrp" --batch tree -oout -d </dev/null >batch.out 2>batch.err || true; }
jobs1() { "$sqrp" --batch tree -oout -d --jobs=1 </dev/null >/dev/null 2>&1 || true; }
jobs8() { "$sqrp" --batch tree -oout -d --jobs=8 </dev/null >/dev/null 2>&1 || true; }
persong() { find persong -name '*.SEQ' -print0 | xargs -0 -P"$cores" -n1 "$sqrp" -d >/dev/null 2>&1 || true; }
copy() { cp -r tree copy; }
prepare_batch() { rm -rf out; }
prepare_jobs1() { rm -rf out; }
prepare_jobs8() { rm -rf out; }
prepare_persong() { find persong -name '*.RCP' -delete; }
prepare_copy() { rm -rf copy; }

batch; persong; copy  # warm the page cache
echo "== $runs samples of each command, order rotating"
interleave "$runs" 1 jobs1 jobs8 persong copy batch

# The outputs of the last samples: the same files, the same bytes.
(cd out && find . -name '*.RCP' | sort) >batch.list
(cd persong && find . -name '*.RCP' | sort) >persong.list
differ=0
while IFS= read -r f; do cmp -s "out/$f" "persong/$f" || differ=$((differ + 1)); done <batch.list
if cmp -s batch.list persong.list && [ "$differ" -eq 0 ]; then
  same="identical ($(wc -l <batch.list) outputs, the same names, cmp of every pair)"
else
  same="DIFFERENT: $differ of $(wc -l <batch.list) differ; lists $(cmp -s batch.list persong.list && echo equal || echo differ)"
fi

mem_songs=${MEM_SONGS:-1000 $songs}
for n in $mem_songs; do
  [ "$n" = "$songs" ] || [ -d "tree$n" ] || "$make_song" "$shape" "tree$n" "$n" >/dev/null
  [ "$n" = "$songs" ] && ln -sfn tree "tree$n"
  : >"rss15_$n.kib"; : >"rssdef_$n.kib"
  for ((r = 0; r < 3; r++)); do
    rm -rf m; peak_kib "$sqrp" --batch "tree$n/" -om -d --jobs=15 >>"rss15_$n.kib"
    rm -rf m; peak_kib "$sqrp" --batch "tree$n/" -om -d >>"rssdef_$n.kib"
  done
  rm -rf m
done

r_ps=$(ratio persong batch); r_cp=$(ratio batch copy); r_j=$(ratio jobs1 jobs8)
echo "== $songs songs ($shape), medians of $runs samples"
printf '  sqrp --batch tree -oout -d (default jobs)   %9.1f ms\n' "${MEDIAN[batch]}"
printf '  the same with --jobs=1                      %9.1f ms\n' "${MEDIAN[jobs1]}"
printf '  the same with --jobs=8                      %9.1f ms\n' "${MEDIAN[jobs8]}"
printf '  xargs -P%s -n1 sqrp -d, one per song        %9.1f ms\n' "$cores" "${MEDIAN[persong]}"
printf '  cp -r tree copy                             %9.1f ms\n' "${MEDIAN[copy]}"
printf '  per-song / batch   %6s   target >= 10: %s\n' "$r_ps" "$(awk -v r="$r_ps" 'BEGIN { print (r >= 10 ? "met" : "NOT MET") }')"
printf '  batch / cp -r      %6s   target <= 3: %s\n' "$r_cp" "$(verdict "$r_cp" 3)"
printf '  jobs=1 / jobs=8    %6s\n' "$r_j"
echo "  outputs of the batch and of the per-song runs: $same"
echo "  batch summary: $(tail -n 1 batch.out | iconv -f CP932 -t UTF-8 2>/dev/null || tail -n 1 batch.out)"
echo "== peak resident memory of the batch (/usr/bin/time -v, median of 3), KiB"
for n in $mem_songs; do
  printf '  %6s songs: --jobs=15 %6s   default jobs %6s\n' "$n" "$(median <"rss15_$n.kib")" "$(median <"rssdef_$n.kib")"
done
last=$(median <"rss15_${mem_songs##* }.kib")
printf '  --jobs=15 under 64 MiB at %s songs: %s\n' "${mem_songs##* }" "$(awk -v k="$last" 'BEGIN { print (k < 65536 ? "met" : "NOT MET") }')"
