#!/bin/sh
# Installs the build into a prefix and through DESTDIR, builds its Debian package with CPack,
# checks the package's control fields and file list, unpacks it into a scratch root and runs
# --version from there.
# Usage: check-package.sh BUILD_DIR VERSION ARCH static|dynamic [EMULATOR]
set -eu
build=$1
version=$2
arch=$3
linking=$4
emulator=${5:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

expected_files="bin/gridlaunch-ui
share/doc/gridlaunch-ui/README.md
share/doc/gridlaunch-ui/boot.sh
share/man/man1/gridlaunch-ui.1"
# A desktop build with SDL2 ships the preview window and its manual page as well.
if [ -n "${GRIDLAUNCH_PREVIEW:-}" ]; then
    expected_files=$(printf '%s\n' "$expected_files" bin/gridlaunch-preview share/man/man1/gridlaunch-preview.1.gz | LC_ALL=C sort)
fi
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ "$(files_under "$scratch/prefix")" = "$expected_files" ] ||
    fail "cmake --install --prefix gave: $(files_under "$scratch/prefix")"
DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /opt/gridlaunch >/dev/null
[ "$(files_under "$scratch/destdir/opt/gridlaunch")" = "$expected_files" ] ||
    fail "DESTDIR install gave: $(cd "$scratch/destdir" && find . -type f)"
[ -x "$scratch/destdir/opt/gridlaunch/bin/gridlaunch-ui" ] || fail "the installed program is not executable"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$scratch/cpack.log")"
deb="$scratch/package/gridlaunch-ui_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/package")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = gridlaunch-ui ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | head -n 1)" = "boot menu for an embedded Linux music device" ] ||
    fail "Description: $(field Description | head -n 1)"
field Description | sed -n 2p | grep -q "^ Run by the device's start-up script" ||
    fail "long description: $(field Description | sed -n 2p)"
! field Description | grep -q ';' || fail "the description is a CMake list: $(field Description)"
depends=$(field Depends)
if [ "$linking" = static ]; then
    [ -z "$depends" ] || fail "a static program with Depends: $depends"
else
    printf '%s\n' "$depends" | grep -q "libc6" || fail "Depends without libc6: $depends"
fi

listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort)
[ "$listed" = "$(printf '%s\n' "$expected_files" | sed 's|^|usr/|')" ] || fail "package files: $listed"

dpkg -x "$deb" "$scratch/root"
program="$scratch/root/usr/bin/gridlaunch-ui"
if [ "$linking" = static ]; then
    ! readelf -d "$program" 2>/dev/null | grep -q NEEDED || fail "the packaged program needs libraries"
fi
got=$($emulator "$program" --version) || fail "--version from the scratch root failed"
[ "$got" = "$version" ] || fail "--version printed: $got"
man -l "$scratch/root/usr/share/man/man1/gridlaunch-ui.1" >/dev/null 2>&1 || fail "man cannot show the packaged page"
echo "package ok: $(basename "$deb")"
