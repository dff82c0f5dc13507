#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS on a copy of
# its seed corpus. Exits non-zero when a target finds a crash, a sanitizer
# report, a timeout or a memory blow-up; the reproducing inputs are kept in
# BUILD_DIR/fuzz-findings/.
#   usage: bash fuzz/run.sh SECONDS [BUILD_DIR]     (BUILD_DIR default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
build=${2:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSQRP_FUZZ=ON -DSQRP_BUILD_TESTS=OFF >/dev/null
targets=(seq_conversion text_tables)
[ -f fuzz/disk_image_fuzzer.cpp ] && targets+=(disk_image)
targets+=(rcp_family)
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

findings="$PWD/$build/fuzz-findings"
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One pass per target on its seed corpus; then a pass on the conversion that
# does not hold inputs short, seeded with whole songs (the example, after the
# three option bytes the target reads first), so that it reaches deep tracks.
passes=("${targets[@]}" seq_conversion:deep)
# The image reader on inputs of any length, not only short ones first.
[[ " ${targets[*]} " == *" disk_image "* ]] && passes+=(disk_image:deep)
status=0
for pass in "${passes[@]}"; do
  target=${pass%%:*}
  extra=()
  echo "== fuzz_$target ($pass) for ${seconds}s"
  mkdir -p "$scratch/$pass"
  cp fuzz/corpus/"$target"/* "$scratch/$pass/"
  if [ "$pass" = seq_conversion:deep ]; then
    { printf '\0\0\0'; cat examples/EXAMPLE.SEQ; } >"$scratch/$pass/example-song"
    extra=(-len_control=0 -max_len=262144)
  elif [ "$pass" != "$target" ]; then
    extra=(-len_control=0 -max_len=1048576)
  fi
  # -timeout: one input may take at most 5 s (a run takes milliseconds);
  # -rss_limit_mb / -malloc_limit_mb: the converter needs a few megabytes.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256 \
      "${extra[@]}" -print_final_stats=1 -artifact_prefix="$findings/$target-" "$scratch/$pass" \
      2>"$scratch/$pass.log"; then
    status=1
    echo "fuzz_$target found a fault; inputs in $findings:" >&2
    ls -1 "$findings" >&2
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|#[0-9]+ *DONE)' "$scratch/$pass.log" || true
  if [ "$status" -ne 0 ]; then tail -n 60 "$scratch/$pass.log" >&2; fi
done
exit "$status"
