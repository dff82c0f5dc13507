# Shared pieces of the whole-process benchmark scripts; sourced, not run.
#
# Each script times whole commands with bash's microsecond clock
# (EPOCHREALTIME), takes samples of the commands it compares in an order
# that rotates from sample to sample, and reports medians and the ratio of
# the medians. Nothing here is a test: the figures are recorded in
# docs/performance.md.

if [ -z "${EPOCHREALTIME:-}" ]; then
  echo "the benchmark scripts need bash 5 or later (EPOCHREALTIME)" >&2
  exit 2
fi

bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench_root=$(dirname "$bench_here")

# ensure_build BUILD_DIR: builds sqrp and sqrp_make_song there when missing.
ensure_build() {
  local build=$1
  if [ ! -x "$build/sqrp" ] || [ ! -x "$build/bench/sqrp_make_song" ]; then
    echo "== building $build (Release, SQRP_BENCH=ON)" >&2
    cmake -S "$bench_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSQRP_BENCH=ON -DSQRP_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j"${BUILD_JOBS:-6}" --target sqrp sqrp_make_song >/dev/null
  fi
}

# Milliseconds per invocation of the shell function "$1", over "$2" back-to-back invocations.
time_batch() {
  local t0 t1 i
  t0=$EPOCHREALTIME
  for ((i = 0; i < $2; i++)); do "$1"; done
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" -v n="$2" 'BEGIN { printf "%.4f\n", (b - a) * 1000 / n }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# interleave RUNS PER_SAMPLE NAME...: takes RUNS samples of each shell
# function NAME (PER_SAMPLE invocations each), rotating their order; the
# milliseconds per invocation go to NAME.ms in the current directory, and
# MEDIAN[NAME] holds the medians. A function named prepare_NAME, when
# defined, runs untimed before each sample of NAME.
declare -A MEDIAN
interleave() {
  local runs=$1 per=$2 r k n name v
  shift 2
  local -a names=("$@")
  n=${#names[@]}
  for name in "${names[@]}"; do : >"$name.ms"; done
  for ((r = 0; r < runs; r++)); do
    local line="  sample $((r + 1)):"
    for ((k = 0; k < n; k++)); do
      name=${names[(r + k) % n]}
      if declare -F "prepare_$name" >/dev/null; then "prepare_$name"; fi
      v=$(time_batch "$name" "$per")
      echo "$v" >>"$name.ms"
      line+=" $name $v ms"
    done
    echo "$line"
  done
  for name in "${names[@]}"; do MEDIAN[$name]=$(median <"$name.ms"); done
}

# ratio A B: the ratio of the medians of A and B, two decimals.
ratio() { awk -v a="${MEDIAN[$1]}" -v b="${MEDIAN[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
# verdict RATIO LIMIT: "met" when RATIO <= LIMIT, else "NOT MET".
verdict() { awk -v r="$1" -v l="$2" 'BEGIN { print (r <= l ? "met" : "NOT MET") }'; }

# Peak resident set size of one command, in KiB (/usr/bin/time -v), whatever its exit status.
peak_kib() {
  { /usr/bin/time -v "$@" </dev/null 2>&1 >/dev/null || true; } | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}

machine() {
  echo "== machine: nproc $(nproc)"
  lscpu | head -n 15 | sed 's/^/   /'
  echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}
