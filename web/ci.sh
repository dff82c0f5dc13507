#!/bin/sh
# The web page's checks: installs the locked npm packages, builds web/dist
# where it is missing or older than its sources, runs the browser tests
# against the native converter.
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
# An incremental build: CMake remakes only what is older than its sources.
"$web/build.sh"
node test/page_test.mjs "$sqrp"
node test/owner_test.mjs "$sqrp"
node test/rcp_test.mjs "$sqrp"
node test/memory_test.mjs "$sqrp"
node test/offline_test.mjs "$sqrp"
# The screenshots the tests take (web/test-artifacts) are copied by the tests
# themselves to $SQRP_ARTIFACTS/web when that names a folder, each as it is
# taken, so that those of a run that fails are kept too.
