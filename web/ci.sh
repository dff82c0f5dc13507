#!/bin/sh
# The web page's checks: builds web/dist when it is missing or older than its
# sources, installs the locked npm packages, runs the browser test against the
# native converter.
# Usage: web/ci.sh PATH/TO/sqrp   (the native binary, e.g. build/sqrp)
set -eu
web=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 PATH/TO/sqrp" >&2
  exit 2
fi
sqrp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$web"
npm ci --no-audit --no-fund
stale=no
if [ ! -f dist/sqrp.wasm ]; then
  stale=yes
else
  for f in index.html app.js worker.js style.css i18n.js src/sqrp_wasm.cpp src/libcxx_compat.h CMakeLists.txt \
           ../src/*/*.cpp ../src/*/*.h ../include/sqrp/sqrp.h ../data/rhythm.tbl; do
    if [ "$f" -nt dist/sqrp.wasm ] || [ "$f" -nt dist/index.html ]; then stale=yes; fi
  done
fi
if [ "$stale" = yes ]; then "$web/build.sh"; fi
node test/page_test.mjs "$sqrp"
