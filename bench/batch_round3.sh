#!/usr/bin/env bash
# Two builds of the batch side by side, on the cases of speed round three:
#   - one flat folder of songs against the same songs in a tree, at
#     --jobs=1 and --jobs=8 (the output files' creation in one folder);
#   - the default job count against --jobs=N: wall time, and CPU time on a
#     small batch;
#   - --update on an unchanged tree against find over the same tree.
#
#   bench/batch_round3.sh OLD_BUILD NEW_BUILD     (each holding sqrp and bench/sqrp_make_song)
#
# Environment: SONGS (default 2000), SMALL (default 100), RUNS (samples, default 7).
# Medians of interleaved samples (bench_lib.sh); CPU times are user + system
# of the whole process (bash's times over 10 invocations), medians of RUNS such runs.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

old=$(cd "$1" && pwd)/sqrp
new=$(cd "$2" && pwd)/sqrp
make_song=$(cd "$2" && pwd)/bench/sqrp_make_song
songs=${SONGS:-2000}
small=${SMALL:-100}
runs=${RUNS:-7}

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-round3.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
machine
df -T . | tail -n 1 | awk '{ print "file system: " $2 }'
"$make_song" rhythm-table rhythm.tbl
"$make_song" flat flat "$songs" >/dev/null
"$make_song" tree tree "$songs" >/dev/null
"$make_song" tree small "$small" >/dev/null

echo "== $songs songs: one folder and a tree ($(find tree -type d | wc -l) folders), --jobs=1 and --jobs=8"
for b in old new; do
  for shape in flat tree; do
    for j in 1 8; do
      eval "${b}_${shape}_j$j() { \"\$$b\" --batch $shape -oout -d --jobs=$j </dev/null >/dev/null 2>&1 || true; }"
      eval "prepare_${b}_${shape}_j$j() { rm -rf out; }"
    done
  done
done
interleave "$runs" 1 old_flat_j1 new_flat_j1 old_flat_j8 new_flat_j8 old_tree_j8 new_tree_j8 old_tree_j1 new_tree_j1
for b in old new; do
  printf '  %s: flat j1 %8.1f ms  flat j8 %8.1f ms  tree j8 %8.1f ms  tree j1 %8.1f ms\n' "$b" \
    "${MEDIAN[${b}_flat_j1]}" "${MEDIAN[${b}_flat_j8]}" "${MEDIAN[${b}_tree_j8]}" "${MEDIAN[${b}_tree_j1]}"
  printf '      flat j8 / tree j8 %s (target <= 1.2), flat j1 / flat j8 %s (target >= 1.8)\n' \
    "$(ratio "${b}_flat_j8" "${b}_tree_j8")" "$(ratio "${b}_flat_j1" "${b}_flat_j8")"
done

echo "== default jobs against --jobs=N, $songs songs in the tree (wall)"
for b in old new; do
  eval "${b}_default() { \"\$$b\" --batch tree -oout -d </dev/null >/dev/null 2>&1 || true; }"
  eval "prepare_${b}_default() { rm -rf out; }"
done
for j in 2 4 15; do
  eval "new_j$j() { \"\$new\" --batch tree -oout -d --jobs=$j </dev/null >/dev/null 2>&1 || true; }"
  eval "prepare_new_j$j() { rm -rf out; }"
done
interleave "$runs" 1 old_default new_default new_j2 new_j4 new_tree_j8 new_j15
for n in old_default new_default new_j2 new_j4 new_tree_j8 new_j15; do printf '  %-12s %8.1f ms\n' "$n" "${MEDIAN[$n]}"; done

echo "== default jobs against --jobs=1, $small songs (CPU: user + system, ms)"
# CPU milliseconds (user + system) per invocation: bash's `times` after
# 10 invocations in a subshell, the median of RUNS such subshells.
cpu_ms() {
  local r
  for ((r = 0; r < runs; r++)); do
    (
      for ((i = 0; i < 10; i++)); do "$@" "-ocpu$i" </dev/null >/dev/null 2>&1 || true; done
      times >times.txt  # in this shell: its children's times
      tail -n 1 times.txt | awk '{
        split($1, u, /[ms]/); split($2, s, /[ms]/)
        printf "%.2f\n", ((u[1] * 60 + u[2]) + (s[1] * 60 + s[2])) * 100 }'
    )
    rm -rf cpu[0-9]
  done | median
}
for b in old new; do
  bin=$old
  [ "$b" = new ] && bin=$new
  d=$(cpu_ms "$bin" --batch small -d)
  one=$(cpu_ms "$bin" --batch small -d --jobs=1)
  printf '  %s: default %6s ms  --jobs=1 %6s ms  ratio %s (target <= 1.3)\n' "$b" "$d" "$one" \
    "$(awk -v a="$d" -v b="$one" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done

echo "== --update on an unchanged tree of $songs songs against find"
"$new" --batch tree -oout -d </dev/null >/dev/null 2>&1 || true
old_update() { "$old" --batch tree -oout -d --update </dev/null >/dev/null 2>&1 || true; }
new_update() { "$new" --batch tree -oout -d --update </dev/null >/dev/null 2>&1 || true; }
find_names() { find tree out >/dev/null; }
find_times() { find tree out -printf '%T@\n' >/dev/null; }
interleave "$runs" 5 old_update new_update find_names find_times
for n in old_update new_update find_names find_times; do printf '  %-12s %8.2f ms\n' "$n" "${MEDIAN[$n]}"; done
printf '  update / find (names): old %s new %s; / find (times): old %s new %s (target <= 2)\n' \
  "$(ratio old_update find_names)" "$(ratio new_update find_names)" "$(ratio old_update find_times)" \
  "$(ratio new_update find_times)"
