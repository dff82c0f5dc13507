#!/usr/bin/env bash
# Awkward inputs as whole processes, each against a typical song of the same
# size (8 melody tracks of 3,000 events, the same rhythm section), in one
# interleaved run:
#  - seventeen_groups: groups of 16 step-0 notes and one of step 1, one key,
#    gate 2, on consecutive ticks;
#  - uninterpretable: every melody event code 0x82, each one reported on
#    standard error (with its bytes on standard output unless -d) and
#    followed by a key wait, which ends at once at end of input;
# and a song looked up under a name in another case than the file's in a
# directory of 100,000 files, against the same conversion under its exact name.
# Then the peak memory of --smf (with /usr/bin/time) on each awkward song,
# on the largest, and on two songs of 2 KB whose repeats unroll to the MIDI
# writer's event limit in every track:
#  - tempo_repeats: tempo changes of one tick each under three nested
#    repeats of 255 passes;
#  - nested_repeats: a bar of notes and a chord under the same repeats;
# against the target of at most 4 times the MIDI file written + 4 MiB.
#
#   bench/adversarial_bench.sh [BUILD_DIR]      (default: build-bench in the source tree)
#
# Environment: RUNS (samples, default 9), BATCH (invocations per timed
# sample, default 10), FILES (files in the directory, default 100000).
# Messages go to files (out.txt, err.txt) rewritten by every invocation.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$bench_root/build-bench}
runs=${RUNS:-9}
batch=${BATCH:-10}
files=${FILES:-100000}
ensure_build "$build"
build=$(cd "$build" && pwd)
sqrp=$build/sqrp
make_song=$build/bench/sqrp_make_song

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-adv.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
machine
"$make_song" rhythm-table rhythm.tbl
for kind in typical seventeen_groups uninterpretable; do "$make_song" "$kind" "$kind.SEQ"; done

typical() { "$sqrp" typical.SEQ t.RCP </dev/null >out.txt 2>err.txt; }
typical_d() { "$sqrp" typical.SEQ t.RCP -d </dev/null >out.txt 2>err.txt; }
seventeen() { "$sqrp" seventeen_groups.SEQ g.RCP </dev/null >out.txt 2>err.txt; }
uninterp() { "$sqrp" uninterpretable.SEQ u.RCP </dev/null >out.txt 2>err.txt; }
uninterp_d() { "$sqrp" uninterpretable.SEQ u.RCP -d </dev/null >out.txt 2>err.txt; }
# References for the messages alone: the same run with them into /dev/null,
# and cat writing the same bytes over a file that already holds them.
uninterp_d_null() { "$sqrp" uninterpretable.SEQ u.RCP -d </dev/null >/dev/null 2>&1; }
cat_messages() { cat messages.txt >err_cat.txt; }
for f in typical typical_d seventeen uninterp uninterp_d; do "$f"; done  # warm up; all must convert
uninterp
echo "uninterpretable: $(wc -l <err.txt) lines ($(stat -c %s err.txt) bytes) on standard error, $(stat -c %s out.txt) bytes on standard output"
uninterp_d
echo "uninterpretable -d: $(wc -l <err.txt) lines on standard error, $(stat -c %s out.txt) bytes on standard output"
cp err.txt messages.txt
cat_messages

echo "== $runs samples of $batch invocations each"
interleave "$runs" "$batch" typical typical_d seventeen uninterp uninterp_d uninterp_d_null cat_messages

# A directory of $files files and the song, in lower case.
mkdir big
cp rhythm.tbl big/
"$make_song" small big/song.seq >/dev/null
(cd big && seq -f 'n%06g.dat' 0 $((files - 1)) | xargs touch)
echo "directory: $(find big -maxdepth 1 -type f | wc -l) files"
exact() { (cd big && "$sqrp" song.seq OUT.RCP </dev/null >/dev/null 2>&1); }
other_case() { (cd big && "$sqrp" SONG.SEQ OUT.RCP </dev/null >/dev/null 2>&1); }
exact; other_case
[ -s big/OUT.RCP ] || { echo "SONG.SEQ did not find song.seq" >&2; exit 1; }
echo "== $runs samples of $batch invocations each"
interleave "$runs" "$batch" exact other_case

r17=$(ratio seventeen typical); ru=$(ratio uninterp typical); rud=$(ratio uninterp_d typical_d)
rc=$(ratio other_case exact)
echo "== whole process, medians of $runs samples (ms per invocation)"
printf '  typical            %8.3f   -d %8.3f\n' "${MEDIAN[typical]}" "${MEDIAN[typical_d]}"
printf '  seventeen_groups   %8.3f\n' "${MEDIAN[seventeen]}"
printf '  uninterpretable    %8.3f   -d %8.3f\n' "${MEDIAN[uninterp]}" "${MEDIAN[uninterp_d]}"
printf '  seventeen_groups / typical          %6s   target <= 1.3: %s\n' "$r17" "$(verdict "$r17" 1.3)"
printf '  uninterpretable / typical           %6s   target <= 10: %s\n' "$ru" "$(verdict "$ru" 10)"
printf '  uninterpretable -d / typical -d     %6s   target <= 2: %s\n' "$rud" "$(verdict "$rud" 2)"
printf '  uninterpretable -d, messages into /dev/null  %8.3f   / typical -d %6s\n' "${MEDIAN[uninterp_d_null]}" \
  "$(ratio uninterp_d_null typical_d)"
printf '  cat of the same messages over the file       %8.3f\n' "${MEDIAN[cat_messages]}"
echo "== $files files in the directory (ms per invocation)"
printf '  sqrp song.seq OUT.RCP (exact name)  %8.3f\n' "${MEDIAN[exact]}"
printf '  sqrp SONG.SEQ OUT.RCP (other case)  %8.3f\n' "${MEDIAN[other_case]}"
printf '  other case / exact  %6s\n' "$rc"

if [ ! -x /usr/bin/time ]; then
  echo "== peak memory: /usr/bin/time is missing, not measured"
  exit 0
fi
for kind in step0_gate255 step0_chain gate_on_start largest tempo_repeats nested_repeats; do
  "$make_song" "$kind" "$kind.SEQ" >/dev/null
done
echo "== peak memory of --smf (maximum resident set), against 4 x the MIDI file + 4 MiB"
for kind in typical seventeen_groups uninterpretable step0_gate255 step0_chain gate_on_start largest tempo_repeats \
  nested_repeats; do
  /usr/bin/time -f %M "$sqrp" "$kind.SEQ" "m_$kind.RCP" --smf -d </dev/null >/dev/null 2>rss.txt
  kb=$(tail -1 rss.txt)
  mid=$(stat -c %s "m_$kind.MID")
  awk -v k="$kind" -v kb="$kb" -v mid="$mid" 'BEGIN {
    limit = 4 * mid + 4 * 1048576
    printf "  %-18s MID %10d bytes   peak %8.1f MiB   limit %8.1f MiB   %s\n", k, mid, kb / 1024, limit / 1048576,
      (kb * 1024 <= limit ? "met" : "NOT MET")
  }'
done
