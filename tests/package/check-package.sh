#!/bin/sh
# Installs the build into a prefix and through DESTDIR, builds its Debian package with CPack,
# checks the package's control fields and file list, runs lintian on it (no error, no warning, no
# override left unused), checks its copyright file, changelog and manual page, unpacks it into a
# scratch root and runs --version from there.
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

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps test)"

expected_files="bin/gridlaunch-ui
share/doc/gridlaunch-ui/README.md
share/doc/gridlaunch-ui/boot.sh
share/doc/gridlaunch-ui/changelog.gz
share/doc/gridlaunch-ui/copyright"
# The static build's override file says why lintian's embedded-library errors do not apply.
[ "$linking" = static ] && expected_files="$expected_files
share/lintian/overrides/gridlaunch-ui"
expected_files="$expected_files
share/man/man1/gridlaunch-ui.1.gz"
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
# What cmake --install puts on a device is the package's program: stripped, byte for byte.
cmp -s "$program" "$scratch/prefix/bin/gridlaunch-ui" || fail "cmake --install gave another program than the package"
! readelf -S "$program" | grep -q '\.symtab' || fail "the packaged program is not stripped"

# Lintian's own verdict, overrides applied; an override that matches nothing is reported as
# information, and fails here too.
if ! lintian --display-info --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>"$scratch/lintian.err"; then
    fail "lintian: $(cat "$scratch/lintian.log" "$scratch/lintian.err")"
fi
! grep -E '^[EW]: |unused-override|mismatched-override' "$scratch/lintian.log" ||
    fail "lintian: $(cat "$scratch/lintian.log")"

doc=$scratch/root/usr/share/doc/gridlaunch-ui
man -l "$scratch/root/usr/share/man/man1/gridlaunch-ui.1.gz" >/dev/null 2>&1 || fail "man cannot show the packaged page"
gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is not $version: $(head -n 1 "$scratch/changelog")"

# The copyright file: every stanza complete, every licence it names quoted, and a stanza for each
# work compiled in. A static program holds the decoders and the C and C++ runtime libraries; a
# dynamic one loads the decoders, so they are not in its copyright file.
awk '
    function stanza_end() {
        if (files && (!copyright || !license)) { print "a Files stanza without Copyright or License: " files; bad = 1 }
        if (standalone && !body) { print "License " standalone " without its text"; bad = 1 }
        files = copyright = license = standalone = body = ""
    }
    /^$/ { stanza_end(); next }
    /^Files: / { files = substr($0, 8) }
    /^Copyright: / { copyright = 1 }
    /^License: / {
        name = substr($0, 10)
        n = split(name, parts, / or | and | with /)
        if (files) { license = 1; for (i = 1; i <= n; i++) used[parts[i]] = 1 }
        else { standalone = name; for (i = 1; i <= n; i++) quoted[parts[i]] = 1 }
    }
    /^ / { if (standalone) body = 1 }
    END {
        stanza_end()
        for (name in used) if (!(name in quoted)) { print "License " name " is not quoted"; bad = 1 }
        exit bad
    }' "$doc/copyright" >"$scratch/copyright.log" || fail "copyright: $(cat "$scratch/copyright.log")"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
for stanza in "Files: \*" "Files: src/render/font_tables.cpp"; do
    grep -qx "$stanza" "$doc/copyright" || fail "the copyright file has no stanza $stanza"
done
# What the sources compile in: each font face the glyph tables are rendered from, and each file
# that compiles an stb library.
source=$(cd "$(dirname "$0")/../.." && pwd)
for face in $(sed -n 's|^// font_[0-9]*: \([^ ,]*\.ttf\),.*|\1|p' "$source/src/render/font_tables.cpp" | sort -u); do
    grep -q "$face" "$doc/copyright" || fail "the copyright file does not name the font $face"
done
for file in $(cd "$source" && grep -rl '^#include <stb' src); do
    grep -qx "Files: $file" "$doc/copyright" || fail "the copyright file has no stanza for $file, which compiles stb"
done
static_works="libjpeg.a libpng16.a libz.a libc.a"
if [ "$linking" = static ]; then
    for work in $static_works; do
        grep -q "^Files: $work" "$doc/copyright" || fail "the static program's copyright file lacks $work"
    done
    grep -q "This software is based in part on the work of the Independent JPEG Group." "$doc/copyright" ||
        fail "the copyright file lacks the Independent JPEG Group's notice"
else
    for work in $static_works; do
        ! grep -q "^Files: $work" "$doc/copyright" || fail "the dynamic program's copyright file lists $work"
    done
    for library in libjpeg.so.62 libpng16.so.16; do
        readelf -d "$program" | grep -q "NEEDED.*\[$library\]" || fail "the dynamic program does not load $library"
    done
fi

# The installed README links nothing that is not installed beside it.
links=$(grep -o '](\([^)]*\))' "$doc/README.md" | sed 's/^](\(.*\))$/\1/' | grep -Ev '^(https?:|mailto:|#)' || true)
for link in $links; do
    [ -e "$doc/$link" ] || fail "the installed README links $link, which is not installed"
done
echo "package ok: $(basename "$deb")"
