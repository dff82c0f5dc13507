#!/usr/bin/env bash
# RCP-family songs to MIDI as whole processes (bench/rcp_family_tool.cpp, the
# public interface's rcp_to_midi behind a file read and a file write):
#  - the RCP that sqrp writes for the largest song, against the SEQ road's
#    `sqrp largest.SEQ --smf` and the plain conversion;
#  - a 36-track song of same-measure chains and a G36 song of nested repeats;
# with each run's peak resident memory beside its MIDI file's size (the
# budget: at most 4 times the MIDI file plus 4 MiB).
#
#   bench/rcp_family_bench.sh [BUILD_DIR]      (default: build-bench in the source tree)
#
# Environment: RUNS (samples, default 9), BATCH (invocations per timed sample, default 20).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$bench_root/build-bench}
runs=${RUNS:-9}
batch=${BATCH:-20}
ensure_build "$build"
build=$(cd "$build" && pwd)
[ -x "$build/bench/sqrp_rcp_to_midi" ] || cmake --build "$build" -j"${BUILD_JOBS:-6}" --target sqrp_rcp_to_midi >/dev/null
sqrp=$build/sqrp
tool=$build/bench/sqrp_rcp_to_midi

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-rcpfamily.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
machine
"$build/bench/sqrp_make_song" rhythm-table rhythm.tbl
"$build/bench/sqrp_make_song" largest largest.SEQ >/dev/null
"$sqrp" largest.SEQ largest.RCP --smf </dev/null >/dev/null 2>&1
"$tool" make fc_heavy fc.R36
"$tool" make repeat_heavy rep.G36

seq_plain() { "$sqrp" largest.SEQ out.RCP </dev/null >/dev/null 2>&1; }
seq_smf() { "$sqrp" largest.SEQ smf.RCP --smf </dev/null >/dev/null 2>&1; }
rcp_road() { "$tool" largest.RCP road.MID; }
fc_song() { "$tool" fc.R36 fc.MID; }
repeat_song() { "$tool" rep.G36 rep.MID; }
seq_smf; rcp_road; fc_song; repeat_song
if ! cmp -s smf.MID road.MID; then
  echo "the RCP road's MIDI file of largest.RCP differs from the SEQ road's" >&2
  exit 1
fi
echo "== $runs samples of $batch invocations each"
interleave "$runs" "$batch" seq_plain seq_smf rcp_road fc_song repeat_song
echo "== whole process (medians of $runs samples)"
printf '  sqrp largest.SEQ out.RCP           %8.3f ms\n' "${MEDIAN[seq_plain]}"
printf '  sqrp largest.SEQ smf.RCP --smf     %8.3f ms\n' "${MEDIAN[seq_smf]}"
printf '  largest.RCP to MIDI                %8.3f ms   (/ plain conversion %s)\n' "${MEDIAN[rcp_road]}" "$(ratio rcp_road seq_plain)"
printf '  fc.R36 to MIDI                     %8.3f ms\n' "${MEDIAN[fc_song]}"
printf '  rep.G36 to MIDI                    %8.3f ms\n' "${MEDIAN[repeat_song]}"
echo "== peak memory against the MIDI file"
for pair in "largest.RCP road.MID" "fc.R36 fc.MID" "rep.G36 rep.MID"; do
  set -- $pair
  kib=$(peak_kib "$tool" "$1" "$2")
  mid=$(stat -c %s "$2")
  printf '  %-12s in %9d B  MIDI %10d B  peak %8d KiB  budget %8d KiB: %s\n' "$1" "$(stat -c %s "$1")" "$mid" "$kib" \
    $(((4 * mid + 4 * 1048576) / 1024)) "$(verdict "$kib" $(((4 * mid + 4 * 1048576) / 1024)))"
done
