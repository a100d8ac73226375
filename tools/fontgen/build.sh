#!/bin/bash
# Builds the font-table generator and regenerates src/render/font_tables.cpp and
# src/render/glyph_set.h.
# Needs FreeType and the DejaVu fonts (Debian: libfreetype-dev fonts-dejavu-core); the program's
# own build needs neither, it compiles the committed tables.
#   tools/fontgen/build.sh            regenerate the tables
#   tools/fontgen/build.sh --search   list the faces, sizes and hinting modes that meet the targets
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$root/build/fontgen"
mkdir -p "$out"
g++ -std=c++20 -O2 -Wall -Wextra -Wconversion -Wno-sign-conversion -o "$out/fontgen" "$here/fontgen.cpp" \
    $(pkg-config --cflags --libs freetype2)
if [ "${1:-}" = "--search" ]; then
    exec "$out/fontgen" --search "${@:2}"
fi
"$out/fontgen" "$root/src/render" "$@"
