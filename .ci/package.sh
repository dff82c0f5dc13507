#!/usr/bin/env bash
# Builds the Debian package and checks it: the program alone (no tests) in a
# fresh build directory, `cpack -G DEB`, then the package's contents and
# control fields, and the unpacked program run from a scratch root.
# Usage: .ci/package.sh [BUILD_DIR]   (default: build-pkg; emptied first)
# JOBS sets the parallel build jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build-pkg}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v cpack >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v dpkg-deb >/dev/null || need+=(dpkg)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    echo "missing packages: ${need[*]}" >&2
  fi
fi
for tool in cmake cpack dpkg-deb dpkg; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is needed" >&2; exit 1; }
done

version=$(sed -n 's/^project(sqrp VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }

echo "== build sqrp $version in $build"
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSQRP_BUILD_TESTS=OFF
cmake --build "$build" -j"$jobs"

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB)
debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 2 ]; then
  echo "package.sh: expected two .deb in $build (sqrp, libsqrp-dev), found: ${debs[*]}" >&2
  exit 1
fi
deb=$(ls "$build"/sqrp_*.deb)
dev=$(ls "$build"/libsqrp-dev_*.deb)
echo "packages: $deb $dev"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

echo "== control fields"
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sqrp ] || fail "Package is '$(field Package)', not sqrp"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)', not sound"
[ "$(field Maintainer)" = "SQRP developers <sqrp@example.invalid>" ] || fail "Maintainer is '$(field Maintainer)'"
case "$(field Depends)" in
  *libc6*) ;;
  *) fail "Depends '$(field Depends)' does not name libc6" ;;
esac

echo "== contents"
contents=$(dpkg-deb -c "$deb")
printf '%s\n' "$contents"
# The paths alone, as "usr/bin/sqrp", from lines ending in "./usr/bin/sqrp".
paths=$(printf '%s\n' "$contents" | awk '{print $NF}' | sed 's|^\./||')
has() { printf '%s\n' "$paths" | grep -Eqx "$1" || fail "the package holds no $2"; }
has 'usr/bin/sqrp' "usr/bin/sqrp"
has 'usr/share/man/man1/sqrp\.1(\.gz)?' "manual page usr/share/man/man1/sqrp.1"
has 'usr/share/sqrp/rhythm\.tbl' "usr/share/sqrp/rhythm.tbl"
has 'usr/share/bash-completion/completions/sqrp' "completion file usr/share/bash-completion/completions/sqrp"
has 'usr/share/doc/sqrp/LICENSE' "usr/share/doc/sqrp/LICENSE"
has 'usr/share/doc/sqrp/CHANGELOG\.md' "usr/share/doc/sqrp/CHANGELOG.md"

echo "== unpacked program"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root/root"
bin=$root/root/usr/bin/sqrp
[ -x "$bin" ] || fail "usr/bin/sqrp is not executable"
cmp -s "$root/root/usr/share/sqrp/rhythm.tbl" data/rhythm.tbl || fail "the packaged rhythm.tbl differs from data/rhythm.tbl"
cmp -s "$root/root/usr/share/bash-completion/completions/sqrp" "$build/completion/sqrp.bash" ||
  fail "the packaged completion differs from the one the build made from completion/sqrp.bash.in"

# With no words the program shows its usage text.
status=0
"$bin" </dev/null >"$root/out" 2>"$root/err" || status=$?
echo "sqrp with no words: exit status $status"
case $status in
  0 | 2) ;;
  *) fail "sqrp with no words ended with status $status"; cat "$root/err" >&2 ;;
esac

# The packaged program converts the example song with the packaged table.
mkdir "$root/song"
status=0
"$bin" "$source_dir/examples/EXAMPLE.SEQ" "$root/song/EXAMPLE.RCP" -f "$root/root/usr/share/sqrp/rhythm.tbl" -d \
  </dev/null >"$root/out" 2>"$root/err" || status=$?
echo "example song with the packaged table: exit status $status"
if [ "$status" -ne 0 ]; then
  fail "converting examples/EXAMPLE.SEQ with the packaged table ended with status $status"
  cat "$root/err" >&2
elif ! head -c 28 "$root/song/EXAMPLE.RCP" 2>/dev/null | grep -q '^RCM-PC98V2.0(C)COME ON MUSIC'; then
  fail "the converted example song does not begin as an RCP file"
fi

echo "== the development package"
dpkg-deb -I "$dev"
[ "$(dpkg-deb -f "$dev" Package)" = libsqrp-dev ] || fail "Package is '$(dpkg-deb -f "$dev" Package)', not libsqrp-dev"
[ "$(dpkg-deb -f "$dev" Version)" = "$version" ] || fail "libsqrp-dev Version is '$(dpkg-deb -f "$dev" Version)'"
[ "$(dpkg-deb -f "$dev" Section)" = libdevel ] || fail "libsqrp-dev Section is '$(dpkg-deb -f "$dev" Section)'"
dev_paths=$(dpkg-deb -c "$dev" | sed 's/ -> .*//' | awk '{print $NF}' | sed 's|^\./||')
printf '%s\n' "$dev_paths"
for p in 'usr/include/sqrp/sqrp\.h' 'usr/include/sqrp/sqrp_c\.h' 'usr/include/sqrp/sqrp_version\.h' \
  'usr/lib/.*libsqrp\.a' 'usr/lib/.*libsqrp\.so' 'usr/lib/.*libsqrp\.so\.[0-9]+' 'usr/lib/.*pkgconfig/sqrp\.pc' \
  'usr/lib/.*cmake/sqrp/sqrpConfig\.cmake'; do
  printf '%s\n' "$dev_paths" | grep -Eqx "$p" || fail "libsqrp-dev holds no $p"
done
printf '%s\n' "$paths" | grep -q 'include/\|libsqrp' && fail "the program's package holds library files"
# The unpacked development files build and run the C example.
dpkg -x "$dev" "$root/dev"
devlib=$(dirname "$(find "$root/dev" -name sqrp.pc)")
mkdir "$root/c"
# shellcheck disable=SC2046
cc "$source_dir/examples/c/convert.c" $(PKG_CONFIG_PATH=$devlib pkg-config --cflags --libs sqrp) -o "$root/c/convert" ||
  fail "the C example does not build against libsqrp-dev"
(cd "$root/c" && LD_LIBRARY_PATH=$(dirname "$devlib") ./convert "$source_dir/examples/EXAMPLE.SEQ" "$root/root/usr/share/sqrp/rhythm.tbl" >/dev/null) ||
  fail "the C example built against libsqrp-dev did not convert the example song"
cmp -s "$root/c/EXAMPLE.RCP" "$root/song/EXAMPLE.RCP" || fail "the C example's EXAMPLE.RCP is not the packaged program's"

if [ "$failed" -ne 0 ]; then
  echo "== package check failed" >&2
  exit 1
fi
echo "== package ok: $deb"
