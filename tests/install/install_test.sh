#!/usr/bin/env bash
# The project as a user meets it once installed: `cmake --install` of this
# build into a temporary prefix, the Debian packages that cpack makes from
# the same build unpacked into a temporary root, and the example program
# built against the installed library only.
set -euo pipefail
src=$1 build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

# The programs, each with its manual page; the scenario format in section 5.
programs=()
for p in k9xx-checkout gpibtool k9xx-sim k9xx-results; do
  [ -e "$build/$p" ] && programs+=("$p")
done
[ ${#programs[@]} -ge 3 ] || fail "programs missing from the build: ${programs[*]}"
pages=("$prefix"/share/man/man5/k9xx-scenario.5.gz)
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p not installed"
  pages+=("$prefix/share/man/man1/$p.1.gz")
done
for page in "${pages[@]}"; do
  [ -f "$page" ] || fail "$page not installed"
  warnings=$(zcat "$page" | groff -ww -man -t -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns on $(basename "$page"): $warnings"
done
# The pictures the documentation shows, and each package's copyright.
for f in share/doc/k9xx-checkout/README.md share/doc/k9xx-checkout/simulator.md \
         share/doc/k9xx-checkout/results-report.png share/doc/k9xx-checkout/copyright \
         share/doc/libk9gpib-dev/copyright share/doc/libk9gpib-dev/changelog.gz \
         share/doc/k9xx-checkout/library.md share/k9xx-checkout/scenarios/full_checkout.scn \
         include/k9gpib/gpiblib/discovery.h include/k9gpib/platform/gpib.h; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
# Nothing of the checkout's own code or of the tests goes with the library.
[ ! -e "$prefix/include/k9gpib/app" ] && [ ! -e "$prefix/include/k9gpib/tests" ] || fail "non-library headers installed"

# The example, from its installed copy, with the CMake package and with
# pkg-config; each build scans the simulated bench.
example=$prefix/share/doc/k9xx-checkout/examples
check_scan() {
  out=$("$1") || fail "$1 ended with status $?"
  grep -q '^address 1: DSO/K935B,' <<<"$out" || fail "$1 did not find the oscilloscope: $out"
  grep -q '^address 7: FLUKE,8846A' <<<"$out" || fail "$1 did not find the multimeter: $out"
}
cmake -S "$example" -B "$tmp/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$tmp/example" >/dev/null
check_scan "$tmp/example/bus_scan"
libdir=$(dirname "$(find "$prefix" -name k9gpib.pc)")
flags=$(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs k9gpib)
# shellcheck disable=SC2086
g++ -std=c++20 "$example/bus_scan.cpp" -o "$tmp/bus_scan_pc" $flags
check_scan "$tmp/bus_scan_pc"

# The Debian packages, unpacked as dpkg would install them.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/packages" >/dev/null
root=$tmp/root
for deb in "$tmp"/packages/*.deb; do dpkg-deb -x "$deb" "$root"; done
programs_deb=$(ls "$tmp"/packages/k9xx-checkout_*.deb)
depends=$(dpkg-deb -f "$programs_deb" Depends)
for lib in libncursesw6 libasound2 libc6; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done
[ -f "$root/usr/share/man/man1/k9xx-checkout.1.gz" ] || fail "no manual page in the package"
# Each package as Debian checks it: no error (warnings are told, not failed).
if command -v lintian >/dev/null; then
  for deb in "$tmp"/packages/*.deb; do
    # lintian leaves its scratch files in TMPDIR: ours goes with the test.
    report=$(TMPDIR=$tmp lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true)
    [ -z "$report" ] || echo "lintian $(basename "$deb"): $report"
    ! grep -q '^E: ' <<<"$report" || fail "lintian finds errors in $(basename "$deb")"
  done
else
  echo "lintian is not installed: the packages are not checked by it"
fi
# Each package has a description of its own, in lines of text.
dev_deb=$(ls "$tmp"/packages/libk9gpib-dev_*.deb)
for deb in "$programs_deb" "$dev_deb"; do
  ! dpkg-deb -f "$deb" Description | grep -q '^ ;' || fail "$(basename "$deb"): a description line starts with ';'"
done
[ "$(dpkg-deb -f "$dev_deb" Description | head -1)" != "$(dpkg-deb -f "$programs_deb" Description | head -1)" ] ||
  fail "libk9gpib-dev has the checkout's description"
[ -n "$(find "$root/usr" -name libk9gpib.a)" ] || fail "no library in the packages"
for p in "${programs[@]}"; do
  version=$("$root/usr/bin/$p" --version) || fail "$p --version failed"
  head -1 <<<"$version" | grep -Eqx "$p [0-9]+\.[0-9]+\.[0-9]+ \(build [^ ()]+\)" || fail "$p --version: $version"
done
# The checkout's procedures keep their own version, as the title screen shows it.
[ "$("$root/usr/bin/k9xx-checkout" --version | sed -n 2p)" = "procedures VERSION 1.33 (DEC 99)" ] ||
  fail "k9xx-checkout --version does not name its procedures' version"
"$root/usr/bin/k9xx-checkout" --script "$root/usr/share/k9xx-checkout/scenarios/full_checkout.scn" \
  --trace "$tmp/bus.jsonl" >"$tmp/checkout.txt" || fail "the scripted checkout from the package ended with status $?"
grep -q 'K9XX DSO CHECKOUT' "$tmp/checkout.txt" || fail "the scripted checkout showed no banner"

# The trace's documented questions, as jq answers them.
jq -e -s '.[0].call == "start" and .[0].program == "k9xx-checkout" and .[0].bus == "sim"' "$tmp/bus.jsonl" \
  >/dev/null || fail "the trace does not start with its start record: $(head -1 "$tmp/bus.jsonl")"
writes=$(jq -r 'select(.call == "ibwrt" and .pad == 1) | .data' "$tmp/bus.jsonl")
grep -qxF 'MESS CLR,9:"    *** VERTICAL ACCURACY CHECK ***"' <<<"$writes" || fail "jq gives no writes to the oscilloscope"
grep -qF '\;V' <<<"$writes" || fail "jq does not give the oscilloscope's character codes as sent"
echo "install tree, packages and example: fine"
