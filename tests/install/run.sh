#!/bin/sh
# Installs a build tree into a temporary prefix and checks what a user gets:
# the library with its soname link, both headers, the tool and its man page,
# and two consumers built against the prefix, one through find_package and
# one through pkg-config. Usage: tests/install/run.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
prefix="$tmp/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }
for f in include/regexp/regexp.h include/regexp/regexp.hpp bin/regexp share/man/man1/regexp.1.gz; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
lib=$(find "$prefix" -name 'libregexp.so.1' | head -n 1)
[ -n "$lib" ] || fail "missing libregexp.so.1"
libdir=$(dirname "$lib")
[ -L "$libdir/libregexp.so" ] || fail "missing the link libregexp.so"
pcdir="$libdir/pkgconfig"
[ -f "$pcdir/regexp.pc" ] || fail "missing regexp.pc"

# The tool finds its library through its relative run path.
out=$(printf 'abc\nxyz\n' | "$prefix/bin/regexp" -o --replace='<\1>' '(b+)')
[ "$out" = "<b>" ] || fail "the installed tool printed '$out'"

# find_package(regexp) and regexp::regexp.
cmake -S "$here/cmake-consumer" -B "$tmp/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/cmake-consumer" >/dev/null
"$tmp/cmake-consumer/consumer"

# pkg-config --cflags --libs regexp.
command -v pkg-config >/dev/null || fail "pkg-config is not installed"
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs regexp)
${CC:-cc} -std=c11 -Wall -Wextra -Werror -o "$tmp/pc-consumer" "$here/pkgconfig_consumer.c" $flags
LD_LIBRARY_PATH="$libdir" "$tmp/pc-consumer"
echo "install test: ok"
