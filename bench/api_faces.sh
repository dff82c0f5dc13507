#!/usr/bin/env bash
# What the C interface costs over the C++ one: the largest song converted
# once through each face (with and without the MIDI file), the instructions
# of the call counted by callgrind (--toggle-collect on the one function
# that makes it, so that reading the files is left out).
#
#   bench/api_faces.sh [BUILD_DIR]      (default: build-bench in the source tree)
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

build=${1:-$bench_root/build-bench}
ensure_build "$build"
build=$(cd "$build" && pwd)
cmake --build "$build" -j"${BUILD_JOBS:-6}" --target sqrp_api_faces >/dev/null
command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null || {
  echo "api_faces.sh needs valgrind (callgrind)" >&2
  exit 2
}

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-faces.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
machine
"$build/bench/sqrp_make_song" rhythm-table rhythm.tbl
"$build/bench/sqrp_make_song" largest largest.SEQ
count() {  # FACE FUNCTION [smf]
  valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect="$2" \
    "$build/bench/sqrp_api_faces" "$1" largest.SEQ rhythm.tbl "${3:-}" >/dev/null 2>&1
  callgrind_annotate cg.out 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
}
echo "== instructions of one call, largest song"
for smf in "" smf; do
  cxx=$(count cpp convert_through_cpp $smf)
  c=$(count c convert_through_c $smf)
  printf '  %-8s C++ %12d   C %12d   C / C++ %s   target <= 1.05: %s\n' "${smf:-RCP}" "$cxx" "$c" \
    "$(awk -v a="$cxx" -v b="$c" 'BEGIN { printf "%.4f", b / a }')" \
    "$(awk -v a="$cxx" -v b="$c" 'BEGIN { print (b / a <= 1.05 ? "met" : "NOT MET") }')"
done
