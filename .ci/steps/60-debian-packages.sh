#!/usr/bin/env bash
# The Debian packages: builds libregexp1, libregexp-dev and regexp
# (scripts/build-debs.sh), checks their fields and runs lintian, installs them
# on this machine with apt-get, builds a C consumer through pkg-config and a
# C++ one through find_package(regexp) against the installed files, runs
# them and the installed tool, and removes the packages again (also when a
# check fails), so that no later step sees them.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
install_missing dpkg-dev file lintian pkg-config

out=build-deb
scripts/build-debs.sh "$out"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
arch=$(dpkg --print-architecture)
fail() { echo "debian packages: $*" >&2; exit 1; }

# ------------------------------------------------------------- fields
field() { dpkg-deb -f "$out/${1}_${version}_${arch}.deb" "$2"; }
for pkg in libregexp1 libregexp-dev regexp; do
  [ "$(field "$pkg" Version)" = "$version" ] || fail "$pkg is not version $version"
done
field libregexp-dev Depends | grep -qF "libregexp1 (= $version)" || fail "libregexp-dev does not depend on libregexp1 (= $version)"
field regexp Depends | grep -qF "libregexp1 (>= $version)" || fail "regexp does not depend on libregexp1 (>= $version)"
field libregexp1 Depends | grep -q "libc6" || fail "libregexp1 has no dependencies from dpkg-shlibdeps"
dpkg-deb -I "$out/libregexp1_${version}_${arch}.deb" shlibs | grep -qx "libregexp 1 libregexp1 (>= $version)" \
  || fail "libregexp1's shlibs file is wrong"

# ------------------------------------------------------------- lintian
# No tag is waived: an error, a warning or an info tag fails the step, and
# the pedantic and experimental ones are shown.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
lintian --fail-on error,warning,info -I -E --pedantic "$out"/*.deb >"$tmp/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$tmp/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports the tags above"
echo "lintian: $(grep -c '^[EWIPX]: ' "$tmp/lintian.log" || true) tags"

# -------------------------------------------------------------- install
remove_packages() {
  export DEBIAN_FRONTEND=noninteractive
  apt-get purge -y -qq regexp libregexp-dev libregexp1 >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap remove_packages EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$PWD/$out"/*.deb

# The C consumer through pkg-config; the library is on the system's path.
[ "$(pkg-config --modversion regexp)" = "$version" ] || fail "pkg-config regexp is not version $version"
cc -std=c11 -Wall -Wextra -Werror -o "$tmp/pc-consumer" tests/install/pkgconfig_consumer.c \
  $(pkg-config --cflags --libs regexp)
"$tmp/pc-consumer"
[ -z "$(pkg-config --cflags regexp)" ] || fail "pkg-config --cflags regexp is not empty under /usr"
ldd "$tmp/pc-consumer" | grep -Eq "libregexp.so.1 => (/usr)?/lib/" || fail "the consumer does not load the installed library"

# The C++ consumer through find_package(regexp), with no prefix given.
cmake -S tests/install/cmake-consumer -B "$tmp/cmake-consumer" -G Ninja >/dev/null
cmake --build "$tmp/cmake-consumer" >/dev/null
"$tmp/cmake-consumer/consumer"

# The installed tool, its version and its man page.
[ "$(command -v regexp)" = /usr/bin/regexp ] || fail "regexp is not /usr/bin/regexp"
regexp --version | grep -qF "$version" || fail "regexp --version is not $version"
[ "$(regexp -n -i ' error ' examples/sample.log | wc -l)" = 3 ] || fail "the installed tool did not find the 3 errors"
[ -f /usr/share/man/man1/regexp.1.gz ] || fail "no man page"
gzip -dc /usr/share/man/man1/regexp.1.gz | grep -q '^\.TH REGEXP 1' || fail "the man page is not a roff page"

# ------------------------------------------------------------- remove
remove_packages
trap - EXIT
for pkg in libregexp1 libregexp-dev regexp; do
  if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -q installed; then
    fail "$pkg is still installed"
  fi
done
[ ! -e /usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/libregexp.so.1 ] || fail "libregexp.so.1 is still there"
echo "debian packages: $(cd "$out" && ls *.deb | tr '\n' ' ')built, lintian-clean, installed, used and removed"
