#!/usr/bin/env bash
# Whole sqrp processes against the least a process can cost:
#  - the largest song against one cp of the same input and output bytes, and
#    against bench/minimal_copy.c (read the input, write a file of the
#    output's size), with the peak resident memory of the conversion;
#  - an empty song and a small song (a few KB) against /bin/true;
#  - the groups of 17 same-key step-0 notes at gate 2 in all eight tracks,
#    and a track of 130,000 events that cannot be interpreted (messages on,
#    each with its key wait answered by /dev/null), against the largest song;
#  - the instructions of the empty song's conversion (valgrind callgrind),
#    and whether iconv_open runs in the default Shift-JIS console mode.
#
#   bench/whole_process.sh [BUILD_DIR]      (default: build-bench in the source tree)
#
# Environment: RUNS (samples, default 9), BATCH (invocations per timed
# sample, default 20). Each sample times BATCH back-to-back invocations with
# bash's microsecond clock, so a sample is long enough to measure although
# one conversion takes only milliseconds; the order of the commands rotates
# from sample to sample. Peak memory comes from /usr/bin/time -v. When
# hyperfine is installed its side-by-side comparison is printed as well.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$bench_root/build-bench}
runs=${RUNS:-9}
batch=${BATCH:-20}
ensure_build "$build"
build=$(cd "$build" && pwd)  # the measurement runs in a scratch directory
sqrp=$build/sqrp

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-whole.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
machine
mkdir copy
cc -O2 -o minimal_copy "$bench_here/minimal_copy.c"
# The floor of any program that writes a small file: the same copy, linked
# statically as sqrp is (dynamically when no static C library is installed).
cc -O2 -static -o minimal_static "$bench_here/minimal_copy.c" 2>/dev/null || cp minimal_copy minimal_static
"$build/bench/sqrp_make_song" rhythm-table rhythm.tbl
for kind in largest empty small seventeen_groups uninterpretable; do "$build/bench/sqrp_make_song" "$kind" "$kind.SEQ"; done
for kind in largest empty small seventeen_groups; do
  if ! "$sqrp" "$kind.SEQ" "$kind.RCP" </dev/null >/dev/null 2>err.txt; then
    echo "conversion of the $kind song failed:" >&2
    cat err.txt >&2
    exit 1
  fi
done
out_size=$(stat -c %s largest.RCP)
echo "largest: input $(stat -c %s largest.SEQ) bytes, output $out_size bytes"

convert() { "$sqrp" largest.SEQ out.RCP </dev/null >/dev/null 2>&1; }
copy() { cp largest.SEQ largest.RCP copy/; }
minimal() { ./minimal_copy largest.SEQ min.RCP "$out_size" </dev/null >/dev/null 2>&1; }
empty() { "$sqrp" empty.SEQ out_empty.RCP </dev/null >/dev/null 2>&1; }
small() { "$sqrp" small.SEQ out_small.RCP </dev/null >/dev/null 2>&1; }
true_() { /bin/true </dev/null >/dev/null 2>&1; }
groups() { "$sqrp" seventeen_groups.SEQ out_groups.RCP </dev/null >/dev/null 2>&1; }
faults() { "$sqrp" uninterpretable.SEQ out_faults.RCP </dev/null >/dev/null 2>&1; }
# The same small runs into names that do not exist yet: replacing an existing
# file costs the file system more (ext4 starts writing the new file's data
# out when a rename or a truncation replaces one that held data).
empty_size=$(stat -c %s empty.RCP)
n=0
empty_new() { n=$((n + 1)); "$sqrp" empty.SEQ "new/e$n.RCP" </dev/null >/dev/null 2>&1; }
small_new() { n=$((n + 1)); "$sqrp" small.SEQ "new/s$n.RCP" </dev/null >/dev/null 2>&1; }
floor_over() { ./minimal_static empty.SEQ floor.RCP "$empty_size" </dev/null >/dev/null 2>&1; }
floor_new() { n=$((n + 1)); ./minimal_static empty.SEQ "new/f$n.RCP" "$empty_size" </dev/null >/dev/null 2>&1; }
for f in empty_new small_new floor_new; do eval "prepare_$f() { rm -rf new; mkdir new; }"; done

mkdir new
convert; copy; minimal; empty; small; true_; floor_over  # warm the page cache and the binaries
echo "== largest song: $runs samples of $batch invocations each"
interleave "$runs" "$batch" convert copy minimal
echo "== adversarial songs against the largest: $runs samples of $((batch / 4 + 1)) invocations each"
interleave "$runs" "$((batch / 4 + 1))" convert groups faults
echo "== small songs: $runs samples of $batch invocations each"
interleave "$runs" "$batch" empty small true_ empty_new small_new floor_over floor_new

: >rss.kib
for ((r = 0; r < runs; r++)); do peak_kib "$sqrp" largest.SEQ out.RCP >>rss.kib; done
rss=$(median <rss.kib)
rss_cp=$(peak_kib cp largest.SEQ largest.RCP copy/)

if command -v hyperfine >/dev/null; then
  echo "== hyperfine"
  hyperfine -N --warmup 5 --runs 50 "$sqrp largest.SEQ out.RCP" "cp largest.SEQ largest.RCP copy/" || true
fi

callgrind() {  # instructions of one conversion of the empty song; $1 names the profile
  local file=$1
  shift
  env "$@" valgrind --tool=callgrind --callgrind-out-file="$file" "$sqrp" empty.SEQ out_empty.RCP \
    </dev/null >/dev/null 2>&1 || true
  awk '/^(summary|totals):/ { print $2; exit }' "$file"
}
if command -v valgrind >/dev/null; then
  ir_sjis=$(callgrind cg.sjis)
  ir_utf8=$(callgrind cg.utf8 SQRP_CONSOLE_ENCODING=utf-8)
  iconv_sjis=$(grep -q 'iconv_open' cg.sjis && echo "called" || echo "not called")
  iconv_utf8=$(grep -q 'iconv_open' cg.utf8 && echo "called" || echo "not called")
fi

r_cp=$(ratio convert copy); r_min=$(ratio convert minimal)
r_empty=$(ratio empty true_); r_small=$(ratio small true_)
echo "== largest song, whole process (medians of $runs samples)"
printf '  sqrp largest.SEQ out.RCP           %8.3f ms\n' "${MEDIAN[convert]}"
printf '  cp largest.SEQ largest.RCP copy/   %8.3f ms\n' "${MEDIAN[copy]}"
printf '  minimal_copy largest.SEQ min.RCP   %8.3f ms\n' "${MEDIAN[minimal]}"
printf '  sqrp / cp            %6s   target <= 1.3: %s\n' "$r_cp" "$(verdict "$r_cp" 1.3)"
printf '  sqrp / minimal_copy  %6s   target <= 2: %s\n' "$r_min" "$(verdict "$r_min" 2)"
printf '  peak RSS of sqrp     %8s KiB  (%.2f MiB; cp %s KiB)   budget < 16 MiB: %s\n' \
  "$rss" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$rss_cp" \
  "$(awk -v k="$rss" 'BEGIN { print (k < 16 * 1024 ? "met" : "NOT MET") }')"
r_groups=$(ratio groups convert); r_faults=$(ratio faults convert)
echo "== adversarial songs, whole process (medians of $runs samples)"
printf '  seventeen_groups / largest   %6s   budget <= 1.3: %s\n' "$r_groups" "$(verdict "$r_groups" 1.3)"
printf '  uninterpretable / largest    %6s   budget <= 10: %s\n' "$r_faults" "$(verdict "$r_faults" 10)"
echo "== small songs, whole process (medians of $runs samples)"
printf '  sqrp empty.SEQ (%s bytes)     %8.3f ms\n' "$(stat -c %s empty.SEQ)" "${MEDIAN[empty]}"
printf '  sqrp small.SEQ (%s bytes)    %8.3f ms\n' "$(stat -c %s small.SEQ)" "${MEDIAN[small]}"
printf '  /bin/true                      %8.3f ms\n' "${MEDIAN[true_]}"
printf '  empty / true  %6s   target <= 1.3: %s\n' "$r_empty" "$(verdict "$r_empty" 1.3)"
printf '  small / true  %6s   target <= 1.3: %s\n' "$r_small" "$(verdict "$r_small" 1.3)"
echo "  into new names, and the floor (minimal_static writing the empty song's $empty_size bytes):"
for f in empty_new small_new floor_over floor_new; do
  r=$(ratio "$f" true_)
  printf '  %-10s %8.3f ms   / true %6s\n' "$f" "${MEDIAN[$f]}" "$r"
done
if [ -n "${ir_sjis:-}" ]; then
  echo "== callgrind, sqrp empty.SEQ out_empty.RCP"
  printf '  Shift-JIS console (default): %s instructions, iconv_open %s\n' "$ir_sjis" "$iconv_sjis"
  printf '  SQRP_CONSOLE_ENCODING=utf-8: %s instructions, iconv_open %s\n' "$ir_utf8" "$iconv_utf8"
  if [ -n "${KEEP_PROFILE:-}" ]; then cp cg.sjis cg.utf8 "$KEEP_PROFILE"/; fi
fi
