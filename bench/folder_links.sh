#!/usr/bin/env bash
# The kernel's floor for a batch's new outputs (bench/folder_links.c): 2,000
# files made unnamed and linked under their names, at 1 and 8 threads, in
# one folder and in 16, with and without a look-up of each name first.
# Medians of RUNS samples (default 7), cases interleaved. Nothing here is a
# test: the figures are recorded in docs/performance.md.
#
#   bench/folder_links.sh
#
# Environment: FILES (default 2000), RUNS (default 7).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
files=${FILES:-2000}
runs=${RUNS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-links.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -pthread -o "$work/folder_links" "$bench_here/folder_links.c"
cd "$work"
machine
df -T . | tail -n 1 | awk '{ print "file system: " $2 }'
cases=("1 1 0" "8 1 0" "1 16 0" "8 16 0" "1 1 1" "8 1 1" "8 16 1")
for c in "${cases[@]}"; do : >"case_${c// /_}.ms"; done
for ((r = 0; r < runs; r++)); do
  for ((k = 0; k < ${#cases[@]}; k++)); do
    c=${cases[(r + k) % ${#cases[@]}]}
    read -r threads folders lookup <<<"$c"
    rm -rf files
    ./folder_links "$files" "$threads" "$folders" files "$lookup" >>"case_${c// /_}.ms"
  done
done
for c in "${cases[@]}"; do
  read -r threads folders lookup <<<"$c"
  printf '  %d threads, %2d folders, %s: %8.1f ms\n' "$threads" "$folders" \
    "$([ "$lookup" = 1 ] && echo "name looked up first" || echo "no look-up          ")" \
    "$(median <"case_${c// /_}.ms")"
done
