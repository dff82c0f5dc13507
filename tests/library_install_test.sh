#!/usr/bin/env bash
# Installs the library into a temporary prefix, builds the examples against
# it (the C one through pkg-config, the C++ one through find_package, the
# Python one with the installed module) and checks that each writes the same
# SONG.RCP and SONG.MID as the program for the example song.
#   usage: library_install_test.sh BUILD_DIR SOURCE_DIR SQRP_BINARY PYTHON [CFLAGS]
# PYTHON is empty when the module is not built; CFLAGS are those the
# library was built with that its users need too (the sanitizers).
set -euo pipefail
build=$1
source=$2
program=$3
python=$4
cflags=${5:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/sqrp/sqrp.h include/sqrp/sqrp_c.h include/sqrp/sqrp_version.h; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name libsqrp.a | head -n 1)")
for f in libsqrp.a libsqrp.so pkgconfig/sqrp.pc cmake/sqrp/sqrpConfig.cmake; do
  [ -e "$libdir/$f" ] || { echo "not installed: lib/$f" >&2; exit 1; }
done

# The program's own files for the example song.
mkdir "$scratch/expected"
"$program" "$source/examples/EXAMPLE.SEQ" "$scratch/expected/EXAMPLE.RCP" -f "$source/examples/rhythm.tbl" --smf -d \
  </dev/null >/dev/null
[ -s "$scratch/expected/EXAMPLE.RCP" ] && [ -s "$scratch/expected/EXAMPLE.MID" ] || {
  echo "the program wrote no RCP and MIDI file" >&2
  exit 1
}

failed=0
check() {  # NAME FOLDER: the folder holds the program's two files
  for f in EXAMPLE.RCP EXAMPLE.MID; do
    if ! cmp "$scratch/expected/$f" "$2/$f"; then
      echo "FAIL: $1 wrote another $f than the program" >&2
      failed=1
    fi
  done
  echo "$1: the same bytes as the program"
}
run_example() {  # NAME FOLDER COMMAND...
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  (cd "$dir" && "$@" "$source/examples/EXAMPLE.SEQ" "$source/examples/rhythm.tbl") || {
    echo "FAIL: the $name example ended with status $?" >&2
    failed=1
    return 0
  }
  check "$name" "$dir"
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir
[ "$(pkg-config --modversion sqrp)" = "$(sed -n 's/^#define SQRP_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/sqrp/sqrp_version.h")" ] ||
  { echo "FAIL: sqrp.pc and sqrp_version.h give other versions" >&2; failed=1; }

# C, through pkg-config: shared, then static.
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror $cflags "$source/examples/c/convert.c" $(pkg-config --cflags --libs sqrp) -o "$scratch/c_example"
run_example "C (pkg-config, shared)" "$scratch/c" "$scratch/c_example"
ldd "$scratch/c_example" | grep -q "libsqrp\.so\.[0-9]" || { echo "FAIL: the C example is not linked to libsqrp.so" >&2; failed=1; }
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror $cflags "$source/examples/c/convert.c" \
  $(pkg-config --cflags sqrp) "$libdir/libsqrp.a" $(pkg-config --libs-only-other --libs-only-l --static sqrp | sed 's/-lsqrp//') \
  -o "$scratch/c_example_static"
run_example "C (pkg-config, static)" "$scratch/c_static" "$scratch/c_example_static"

# C++, through find_package.
cmake -S "$source/examples/cpp" -B "$scratch/cpp_build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >/dev/null
cmake --build "$scratch/cpp_build" >/dev/null
run_example "C++ (find_package)" "$scratch/cpp" "$scratch/cpp_build/convert"

# Python, with the installed module.
if [ -n "$python" ]; then
  module=$(find "$prefix" -name 'sqrp*.so' -path '*python*' | head -n 1)
  [ -n "$module" ] || { echo "FAIL: no Python module installed" >&2; exit 1; }
  PYTHONPATH=$(dirname "$module") run_example "Python" "$scratch/python" "$python" "$source/examples/python/convert.py"
fi

[ "$failed" -eq 0 ] || exit 1
echo "installed library: every example wrote the program's bytes"
