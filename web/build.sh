#!/bin/sh
# Builds the web page into web/dist: sqrp.js and sqrp.wasm from the core with
# Debian's emscripten, the page's files, the default rhythm table, fflate,
# the player's synthesizer and Debian's TimGM6mb SoundFont.
# Usage: web/build.sh [BUILD_DIR]   (default: build-wasm beside web/)
set -eu
web=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$web")
build=${1:-$root/build-wasm}
# emscripten's optimizer needs Debian's acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# Ninja, as the "wasm" preset uses, so both can share build-wasm; a build
# folder made before with another generator keeps it; without ninja, Make.
generator=
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator="-GNinja"
fi
# The locked npm packages are installed by the configure step where missing.
cmake -S "$root" -B "$build" $generator \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_BUILD_TYPE=Release -DSQRP_WERROR=ON
# One job per processor, unless SQRP_JOBS says otherwise.
jobs=${SQRP_JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}
cmake --build "$build" -j"$jobs"
echo "web page: $web/dist"
