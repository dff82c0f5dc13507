#!/usr/bin/env bash
# sqrp.exe: cross-built with mingw-w64 (the windows preset), checked to need
# no DLL beyond the system's, packed into its zip, and its end-to-end tests
# run under wine by the suite built here (tests of POSIX-only behaviour skip
# themselves, saying why). Usage: tests/windows/run.sh [NATIVE_BUILD_DIR]
# where the native build holds sqrp_tests (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
native=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset windows >/dev/null
cmake --build build-windows -j"$jobs"
exe=$PWD/build-windows/sqrp.exe

# Only the system's own libraries.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll | user32.dll) ;;
    *) echo "sqrp.exe needs $dll" >&2; exit 1 ;;
  esac
done
echo "sqrp.exe imports: $dlls"

(cd build-windows && cpack -G ZIP >/dev/null)
zip=$(ls build-windows/sqrp-*-windows-x86_64.zip)
listing=$(unzip -Z1 "$zip")
for want in bin/sqrp.exe bin/sqrp-batch.cmd share/sqrp/rhythm.tbl README.md LICENSE; do
  grep -q "/$want\$" <<<"$listing" || { echo "$zip lacks $want" >&2; exit 1; }
done
echo "zip: $zip"

# A prefix of its own, made once here, without a display.
prefix=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineboot -i >/dev/null 2>&1
wineserver -p >/dev/null 2>&1 || true  # kept running across the tests

# The song of the examples, as the zip's program converts it: the same
# bytes as the program built here.
unpacked=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix" "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
cp examples/EXAMPLE.SEQ "$unpacked/"
(cd "$unpacked" && wine "$(ls -d "$unpacked"/sqrp-*/bin)/sqrp.exe" EXAMPLE.SEQ --smf -d </dev/null)
"$native/sqrp" examples/EXAMPLE.SEQ "$unpacked/LINUX.RCP" --smf -d </dev/null
cmp "$unpacked/EXAMPLE.RCP" "$unpacked/LINUX.RCP"
cmp "$unpacked/EXAMPLE.MID" "$unpacked/LINUX.MID"

# The suite, with sqrp.exe as the program its end-to-end tests run. Under
# wine on a loaded machine a run can stall in wine itself (seen: a timed
# interrupt landing late, a start that printed nothing), so a test that
# fails is run again, at most twice; the native suite runs each test once.
SQRP_TEST_BINARY=$exe SQRP_TEST_RUNNER=wine \
  ctest --test-dir "$native" --output-on-failure -j"$jobs" --timeout 300 --repeat until-pass:3
echo "== sqrp.exe passed under wine"
