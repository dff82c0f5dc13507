#!/usr/bin/env bash
# --update over an unchanged tree, two builds side by side against find over
# the same two trees (the songs and their outputs).
#
#   bench/update_unchanged.sh OLD_BUILD NEW_BUILD     (each holding sqrp; NEW also bench/sqrp_make_song)
#
# Environment: SONGS (default 2000), RUNS (samples, default 9), PER (invocations a sample, default 5).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

old=$(cd "$1" && pwd)/sqrp
new=$(cd "$2" && pwd)/sqrp
make_song=$(cd "$2" && pwd)/bench/sqrp_make_song
songs=${SONGS:-2000}
runs=${RUNS:-9}
per=${PER:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/sqrp-update.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
machine
"$make_song" rhythm-table rhythm.tbl
"$make_song" tree tree "$songs" >/dev/null
"$new" --batch tree -oout -d </dev/null >/dev/null 2>&1 || true
# The console bytes of both builds are the same before anything is timed.
cmp <("$old" --batch tree -oout -d --update </dev/null 2>&1) <("$new" --batch tree -oout -d --update </dev/null 2>&1)
old_update() { "$old" --batch tree -oout -d --update </dev/null >/dev/null 2>&1 || true; }
new_update() { "$new" --batch tree -oout -d --update </dev/null >/dev/null 2>&1 || true; }
old_update_j1() { "$old" --batch tree -oout -d --update --jobs=1 </dev/null >/dev/null 2>&1 || true; }
new_update_j1() { "$new" --batch tree -oout -d --update --jobs=1 </dev/null >/dev/null 2>&1 || true; }
find_names() { find tree out >/dev/null; }
interleave "$runs" "$per" old_update new_update old_update_j1 new_update_j1 find_names
for n in old_update new_update old_update_j1 new_update_j1 find_names; do printf '  %-14s %8.2f ms\n' "$n" "${MEDIAN[$n]}"; done
printf '  update / find: old %s new %s (target <= 2); new / old %s\n' \
  "$(ratio old_update find_names)" "$(ratio new_update find_names)" "$(ratio new_update old_update)"
