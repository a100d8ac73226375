#!/bin/sh
# Installs the build into a prefix and through DESTDIR, builds its Debian packages with one CPack
# run (gridlaunch-ui, and gridlaunch-preview where the build has the preview), checks each
# package's control fields and file list, runs lintian on them (no error, no warning, no override
# left unused), checks their copyright files, changelogs and manual pages, unpacks the program's
# package into a scratch root and runs --version from there.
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

program_files="bin/gridlaunch-ui
share/doc/gridlaunch-ui/README.md
share/doc/gridlaunch-ui/boot.sh
share/doc/gridlaunch-ui/changelog.gz
share/doc/gridlaunch-ui/copyright"
# The static build's override file says why lintian's embedded-library errors do not apply.
[ "$linking" = static ] && program_files="$program_files
share/lintian/overrides/gridlaunch-ui"
program_files="$program_files
share/man/man1/gridlaunch-ui.1.gz"
# A desktop build with SDL2 makes the preview window and its manual page as well, in a package of
# their own.
preview_files="bin/gridlaunch-preview
share/doc/gridlaunch-preview/changelog.gz
share/doc/gridlaunch-preview/copyright
share/man/man1/gridlaunch-preview.1.gz"
packages=gridlaunch-ui
expected_files=$program_files
if [ -n "${GRIDLAUNCH_PREVIEW:-}" ]; then
    packages="gridlaunch-preview gridlaunch-ui"
    expected_files=$(printf '%s\n' "$program_files" "$preview_files" | LC_ALL=C sort)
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
made=$(cd "$scratch/package" && ls -- *.deb 2>/dev/null | LC_ALL=C sort | tr '\n' ' ')
[ "$made" = "$(for p in $packages; do printf '%s_%s_%s.deb ' "$p" "$version" "$arch"; done)" ] ||
    fail "cpack made: $made"
deb="$scratch/package/gridlaunch-ui_${version}_${arch}.deb"
preview_deb="$scratch/package/gridlaunch-preview_${version}_${arch}.deb"

# check_control DEB PACKAGE SYNOPSIS LONG_START FILES: the control fields every package has, and
# its file list.
check_control() {
    field() { dpkg-deb -f "$1" "$2"; }
    [ "$(field "$1" Package)" = "$2" ] || fail "Package: $(field "$1" Package)"
    [ "$(field "$1" Version)" = "$version" ] || fail "$2: Version: $(field "$1" Version)"
    [ "$(field "$1" Architecture)" = "$arch" ] || fail "$2: Architecture: $(field "$1" Architecture)"
    [ -n "$(field "$1" Maintainer)" ] || fail "$2: no Maintainer"
    [ "$(field "$1" Description | head -n 1)" = "$3" ] || fail "$2: Description: $(field "$1" Description | head -n 1)"
    field "$1" Description | sed -n 2p | grep -q "^ $4" ||
        fail "$2: long description: $(field "$1" Description | sed -n 2p)"
    ! field "$1" Description | grep -q ';' || fail "$2: the description is a CMake list: $(field "$1" Description)"
    listed=$(dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | LC_ALL=C sort)
    [ "$listed" = "$(printf '%s\n' "$5" | sed 's|^|usr/|')" ] || fail "$2: package files: $listed"
}
check_control "$deb" gridlaunch-ui "boot menu for an embedded Linux music device" \
    "Run by the device's start-up script" "$program_files"
# The names in a Depends field, without versions or alternatives' bars.
depends_names() { dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d'; }
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$linking" = static ]; then
    [ -z "$depends" ] || fail "a static program with Depends: $depends"
else
    depends_names "$deb" | grep -qx "libc6" || fail "Depends without libc6: $depends"
    # A device image built from the program's package gets no desktop stack.
    desktop=$(depends_names "$deb" | grep -E 'sdl|x11|^libx|xcb|wayland|decor|pulse|pipewire|jack|asound|sndio' || true)
    [ -z "$desktop" ] || fail "the program's package depends on desktop libraries: $desktop"
fi
if [ -n "${GRIDLAUNCH_PREVIEW:-}" ]; then
    check_control "$preview_deb" gridlaunch-preview "desktop preview of the gridlaunch-ui boot menu" \
        "gridlaunch-preview runs gridlaunch-ui" "$preview_files"
    dpkg-deb -f "$preview_deb" Depends | tr ',' '\n' | grep -qx " *gridlaunch-ui (= $version)" ||
        fail "the preview does not depend on gridlaunch-ui (= $version): $(dpkg-deb -f "$preview_deb" Depends)"
    depends_names "$preview_deb" | grep -qx "libsdl2-2.0-0" ||
        fail "the preview does not depend on SDL2: $(dpkg-deb -f "$preview_deb" Depends)"
fi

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
set -- "$deb"
[ -z "${GRIDLAUNCH_PREVIEW:-}" ] || set -- "$deb" "$preview_deb"
if ! lintian --display-info --fail-on error,warning "$@" >"$scratch/lintian.log" 2>"$scratch/lintian.err"; then
    fail "lintian: $(cat "$scratch/lintian.log" "$scratch/lintian.err")"
fi
! grep -E '^[EW]: |unused-override|mismatched-override' "$scratch/lintian.log" ||
    fail "lintian: $(cat "$scratch/lintian.log")"

doc=$scratch/root/usr/share/doc/gridlaunch-ui
man -l "$scratch/root/usr/share/man/man1/gridlaunch-ui.1.gz" >/dev/null 2>&1 || fail "man cannot show the packaged page"
gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is not $version: $(head -n 1 "$scratch/changelog")"
# The preview's package carries the same notices and changelog, and its own page.
if [ -n "${GRIDLAUNCH_PREVIEW:-}" ]; then
    dpkg -x "$preview_deb" "$scratch/preview"
    for file in copyright changelog.gz; do
        cmp -s "$doc/$file" "$scratch/preview/usr/share/doc/gridlaunch-preview/$file" ||
            fail "the preview's $file is not the program's"
    done
    man -l "$scratch/preview/usr/share/man/man1/gridlaunch-preview.1.gz" >/dev/null 2>&1 ||
        fail "man cannot show the preview's packaged page"
fi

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
