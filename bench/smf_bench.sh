#!/usr/bin/env bash
# What --smf adds: the largest song converted as a whole process with and
# without the MIDI file, in one interleaved run.
#
#   bench/smf_bench.sh [BUILD_DIR]      (default: build-bench in the source tree)
#
# Environment: RUNS (samples, default 9), BATCH (invocations per timed
# sample, default 20). With valgrind installed it also counts the
# instructions of both runs (callgrind) and those of the MIDI renderer per
# event played.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$bench_root/build-bench}
runs=${RUNS:-9}
batch=${BATCH:-20}
ensure_build "$build"
build=$(cd "$build" && pwd)
sqrp=$build/sqrp

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-smf.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
machine
"$build/bench/sqrp_make_song" rhythm-table rhythm.tbl
made=$("$build/bench/sqrp_make_song" largest largest.SEQ)
events=$(echo "$made" | awk '{ for (i = 2; i <= NF; i++) if ($i == "melody" || $i == "rhythm") n += $(i - 1) } END { print n }')

rcp() { "$sqrp" largest.SEQ out.RCP </dev/null >/dev/null 2>&1; }
smf() { "$sqrp" largest.SEQ smf.RCP --smf </dev/null >/dev/null 2>&1; }
# The same into names that do not exist yet (no file replaced).
n=0
rcp_new() { n=$((n + 1)); "$sqrp" largest.SEQ "new/r$n.RCP" </dev/null >/dev/null 2>&1; }
smf_new() { n=$((n + 1)); "$sqrp" largest.SEQ "new/s$n.RCP" --smf </dev/null >/dev/null 2>&1; }
prepare_rcp_new() { rm -rf new; mkdir new; }
prepare_smf_new() { rm -rf new; mkdir new; }
mkdir new
rcp; smf
if [ ! -s smf.MID ] || ! cmp -s out.RCP smf.RCP; then
  echo "--smf did not write smf.MID beside the same smf.RCP" >&2
  exit 1
fi
echo "largest: $(stat -c %s largest.SEQ) bytes in, RCP $(stat -c %s out.RCP) bytes, MID $(stat -c %s smf.MID) bytes"
echo "== $runs samples of $batch invocations each"
interleave "$runs" "$batch" rcp smf rcp_new smf_new
r=$(ratio smf rcp)
echo "== largest song, whole process (medians of $runs samples)"
printf '  sqrp largest.SEQ out.RCP          %8.3f ms\n' "${MEDIAN[rcp]}"
printf '  sqrp largest.SEQ smf.RCP --smf    %8.3f ms\n' "${MEDIAN[smf]}"
printf '  --smf / without  %6s   target < 1.5: %s\n' "$r" "$(awk -v r="$r" 'BEGIN { print (r < 1.5 ? "met" : "NOT MET") }')"
printf '  into new names: %8.3f ms and %8.3f ms, --smf / without %s\n' "${MEDIAN[rcp_new]}" "${MEDIAN[smf_new]}" \
  "$(ratio smf_new rcp_new)"

# CPU time (user + system) of the same invocations, back to back.
cpu_ms() {
  local TIMEFORMAT='%U %S' t i
  t=$({ time (for ((i = 0; i < runs * batch; i++)); do "$1"; done); } 2>&1)
  awk -v t="$t" -v n=$((runs * batch)) 'BEGIN { split(t, a, " "); printf "%.3f", (a[1] + a[2]) * 1000 / n }'
}
c_rcp=$(cpu_ms rcp); c_smf=$(cpu_ms smf)
echo "== CPU time per invocation, $((runs * batch)) in a row"
printf '  without --smf %8.3f ms   with --smf %8.3f ms   --smf / without %s\n' "$c_rcp" "$c_smf" \
  "$(awk -v a="$c_rcp" -v b="$c_smf" 'BEGIN { printf "%.2f", b / a }')"

if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file=cg.rcp "$sqrp" largest.SEQ out.RCP </dev/null >/dev/null 2>&1
  valgrind --tool=callgrind --callgrind-out-file=cg.smf "$sqrp" largest.SEQ smf.RCP --smf </dev/null >/dev/null 2>&1
  total() { callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'; }
  render=$(callgrind_annotate --inclusive=yes cg.smf 2>/dev/null |
    awk '/sqrp::smf::render_song/ { gsub(",", "", $1); print $1; exit }')
  a=$(total cg.rcp); b=$(total cg.smf)
  echo "== instructions (callgrind), largest song: $events events played"
  printf '  without --smf %12d   with --smf %12d   ratio %s\n' "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }')"
  printf '  render_song   %12d   per event %s\n' "$render" "$(awk -v r="$render" -v n="$events" 'BEGIN { printf "%.0f", r / n }')"
fi
