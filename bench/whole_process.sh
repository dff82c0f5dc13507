#!/usr/bin/env bash
# Converts the largest song with the real sqrp binary and, in the same run,
# copies the same input and output bytes with one cp; prints the medians,
# their ratio and the peak resident memory of the conversion.
#
#   bench/whole_process.sh [BUILD_DIR]      (default: build-bench in the source tree)
#
# Environment: RUNS (samples, default 9), BATCH (invocations per timed
# sample, default 20). Each sample times BATCH back-to-back invocations with
# bash's microsecond clock, so a sample is long enough to measure although
# one conversion takes only milliseconds; the order of sqrp and cp alternates
# from sample to sample. Peak memory comes from /usr/bin/time -v, or, when it
# is missing, from VmHWM in /proc while the process runs. When hyperfine is
# installed its side-by-side comparison is printed as well.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-bench}
runs=${RUNS:-9}
batch=${BATCH:-20}

if [ -z "${EPOCHREALTIME:-}" ]; then
  echo "whole_process.sh needs bash 5 or later (EPOCHREALTIME)" >&2
  exit 2
fi
if [ ! -x "$build/sqrp" ] || [ ! -x "$build/bench/sqrp_make_song" ]; then
  echo "== building $build (Release, SQRP_BENCH=ON)"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSQRP_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target sqrp sqrp_make_song >/dev/null
fi
build=$(cd "$build" && pwd)  # the measurement runs in a scratch directory
sqrp=$build/sqrp

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-whole.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir copy
"$build/bench/sqrp_make_song" rhythm-table rhythm.tbl
"$build/bench/sqrp_make_song" largest largest.SEQ
if ! "$sqrp" largest.SEQ largest.RCP </dev/null >/dev/null 2>err.txt; then
  echo "conversion of the largest song failed:" >&2
  cat err.txt >&2
  exit 1
fi
echo "input $(stat -c %s largest.SEQ) bytes, output $(stat -c %s largest.RCP) bytes"

convert() { "$sqrp" largest.SEQ out.RCP </dev/null >/dev/null 2>&1; }
copy() { cp largest.SEQ largest.RCP copy/; }

# Milliseconds per invocation of "$1", over $batch invocations.
time_batch() {
  local t0 t1 i
  t0=$EPOCHREALTIME
  for ((i = 0; i < batch; i++)); do "$1"; done
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v n="$batch" 'BEGIN { printf "%.4f\n", (b - a) * 1000 / n }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident set size of one command, in KiB.
peak_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$@" </dev/null 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
  else
    local pid peak=0 hwm
    "$@" </dev/null >/dev/null 2>&1 &
    pid=$!
    while [ -r "/proc/$pid/status" ]; do
      hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    done
    wait "$pid" || true
    echo "$peak"
  fi
}

convert; copy  # warm the page cache and the binaries
: >sqrp.ms; : >cp.ms; : >ratio.txt
echo "== $runs samples of $batch invocations each"
for ((r = 0; r < runs; r++)); do
  if ((r % 2 == 0)); then
    a=$(time_batch convert); b=$(time_batch copy)
  else
    b=$(time_batch copy); a=$(time_batch convert)
  fi
  echo "$a" >>sqrp.ms; echo "$b" >>cp.ms
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f\n", a / b }' >>ratio.txt
  printf '  sample %d: sqrp %s ms, cp %s ms\n' "$((r + 1))" "$a" "$b"
done
ms_sqrp=$(median <sqrp.ms); ms_cp=$(median <cp.ms); ratio_med=$(median <ratio.txt)
ratio=$(awk -v a="$ms_sqrp" -v b="$ms_cp" 'BEGIN { printf "%.2f", a / b }')

if [ -x /usr/bin/time ]; then memtool="/usr/bin/time -v"; else memtool="VmHWM from /proc (polled)"; fi
: >rss.kib
for ((r = 0; r < runs; r++)); do peak_kib "$sqrp" largest.SEQ out.RCP >>rss.kib; done
rss=$(median <rss.kib)
rss_cp=$(peak_kib cp largest.SEQ largest.RCP copy/)

if command -v hyperfine >/dev/null; then
  echo "== hyperfine"
  hyperfine -N --warmup 5 --runs 50 "$sqrp largest.SEQ out.RCP" "cp largest.SEQ largest.RCP copy/" || true
fi

echo "== largest song, whole process (medians of $runs samples)"
printf '  sqrp conversion      %8.3f ms\n' "$ms_sqrp"
printf '  cp of the same bytes %8.3f ms\n' "$ms_cp"
printf '  ratio of medians     %8s      (median of the per-sample ratios %.2f)   budget <= 3: %s\n' \
  "$ratio" "$ratio_med" "$(awk -v r="$ratio" 'BEGIN { print (r <= 3 ? "met" : "NOT MET") }')"
printf '  peak RSS of sqrp     %8s KiB  (%.2f MiB; cp %s KiB; by %s)   budget < 16 MiB: %s\n' \
  "$rss" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$rss_cp" "$memtool" \
  "$(awk -v k="$rss" 'BEGIN { print (k < 16 * 1024 ? "met" : "NOT MET") }')"
