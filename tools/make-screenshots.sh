#!/bin/bash
# Renders every screen of the sample storage (examples/storage) and keeps a few of them as PNG in
# docs/screenshots: the stock entry's menu, an OS entry with its picture and its starting screen,
# an OS entry drawn from the template, the switch-off question and the dark splash half revealed.
# BUILD_DIR picks another build directory for the release preset (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build/release}"

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target gridlaunch-ui -j"$(nproc)"
g++ -std=c++20 -O2 -Wall -Wextra -o "$build/ppm-to-png" tools/ppm-to-png/ppm-to-png.cpp

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/render" "$work/png"
"$build/gridlaunch-ui" --render "$work/render" --autorun examples/storage --stock-bin /nonexistent \
    2>"$work/log"

# Entry lines read "entry N: TITLE [ID] script: S, image: PATH" with N counted from 1 and the
# picture "(generated)" for a template; the snapshots count from 0.
entries="$(sed -n 's/^gridlaunch-ui: entry \([0-9]*\): .*, image: \(.*\)$/\1 \2/p' "$work/log")"
picture_entry="$(awk '$1 > 1 && $2 != "(generated)" { print $1 - 1; exit }' <<<"$entries")"
template_entry="$(awk '$1 > 1 && $2 == "(generated)" { print $1 - 1; exit }' <<<"$entries")"
if [ -z "$picture_entry" ] || [ -z "$template_entry" ]; then
    echo "examples/storage needs an OS entry with a picture and one without; the log says:" >&2
    cat "$work/log" >&2
    exit 1
fi

shots=(
    "menu_0 menu-stock"
    "menu_$picture_entry menu-picture"
    "menu_$template_entry menu-template"
    "start_$picture_entry starting"
    "confirm confirm"
    "splash_dark_half splash-dark-half"
)
for shot in "${shots[@]}"; do
    read -r ppm png <<<"$shot"
    if [ ! -f "$work/render/$ppm.ppm" ]; then
        echo "the render mode wrote no $ppm.ppm; docs/screenshots left unchanged" >&2
        exit 1
    fi
    "$build/ppm-to-png" "$work/render/$ppm.ppm" "$work/png/$png.png"
done

mkdir -p docs/screenshots
cp "$work"/png/*.png docs/screenshots/
ls -l docs/screenshots
