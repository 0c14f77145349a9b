#!/usr/bin/env bash
# The Windows zip (cpack -G ZIP in the cross build): checks what it holds,
# that regexp.dll is stripped and that regexp.def lists the DLL's exports,
# then builds the C example host against the unpacked include/ and
# lib/libregexp.dll.a only, and once more against an import library made from
# regexp.def (as MSVC's lib /def: would make one), and runs both under Wine
# with the unpacked DLL beside them. Reuses build-win32 from
# 50-windows.sh when it is there; otherwise builds the DLL alone.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/install-missing.sh
if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
install_missing --no-install-recommends g++-mingw-w64-i686-posix wine wine32:i386

# ----------------------------------------------------------------- zip
if [ -f build-win32/build.ninja ]; then
  build=build-win32
else
  build=build-win32-zip
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DREGEXP_BUILD_TESTS=OFF -DREGEXP_BUILD_EXAMPLES=OFF >/dev/null
fi
cmake --build "$build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="libregexp-$version-win32"
rm -f "$build/$name.zip"
(cd "$build" && cpack -G ZIP >/dev/null)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/regexp-zip.XXXXXX")
WINEPREFIX="$tmp/wine"
mkdir "$WINEPREFIX"
export WINEPREFIX
stop() {
  timeout 30 wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap stop EXIT
fail() { echo "windows zip: $*" >&2; exit 1; }

(cd "$tmp" && cmake -E tar xf "$OLDPWD/$build/$name.zip")
zip="$tmp/$name"
expected="LICENSE.txt
README-windows.txt
bin/regexp.dll
include/regexp/regexp.h
include/regexp/regexp.hpp
lib/libregexp.dll.a
lib/regexp.def"
found=$(cd "$zip" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found" != "$expected" ]; then
  printf 'the zip holds:\n%s\n' "$found" >&2
  fail "not the files expected"
fi

objdump=i686-w64-mingw32-objdump
if $objdump -h "$zip/bin/regexp.dll" | grep -q '\.debug'; then fail "regexp.dll is not stripped"; fi
exports=$($objdump -p "$zip/bin/regexp.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
  | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | LC_ALL=C sort)
def=$(sed -n 's/^ *\(RE_[A-Za-z]*\) @[0-9]*$/\1/p' "$zip/lib/regexp.def" | LC_ALL=C sort)
[ -n "$exports" ] && [ "$exports" = "$def" ] || fail "regexp.def does not list the DLL's exports"
grep -q '^## Windows' "$zip/README-windows.txt" || fail "README-windows.txt is not the README's Windows section"
grep -q '^MIT License' "$zip/LICENSE.txt" || fail "LICENSE.txt is not the licence"

# --------------------------------------------------------------- hosts
cc=i686-w64-mingw32-gcc-posix
mkdir "$tmp/host"
cp "$zip/bin/regexp.dll" "$tmp/host/"
$cc -std=c11 -Wall -Wextra -Werror -static -I"$zip/include" -o "$tmp/host/example.exe" \
  examples/example.c "$zip/lib/libregexp.dll.a"
i686-w64-mingw32-dlltool -d "$zip/lib/regexp.def" -D regexp.dll -l "$tmp/regexp-from-def.lib"
$cc -std=c11 -Wall -Wextra -Werror -static -I"$zip/include" -o "$tmp/host/example-def.exe" \
  examples/example.c "$tmp/regexp-from-def.lib"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver -p60
timeout -k 10 180 wineboot -i
for exe in example.exe example-def.exe; do
  out=$(cd "$tmp/host" && timeout -k 10 120 wine "$exe" 2>&1) || { echo "$out" >&2; fail "$exe failed under Wine"; }
  printf '%s\n' "$out" | grep -qF 'replacement of <\2\1>: <cbb>' || { echo "$out" >&2; fail "$exe printed the wrong text"; }
done
echo "windows zip: $name.zip holds what it should; a host built against it alone runs under Wine"
