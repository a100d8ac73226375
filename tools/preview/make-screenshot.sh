#!/bin/bash
# Takes docs/screenshots/preview.png: gridlaunch-preview on the sample storage (examples/storage)
# at scale 2 under an X server of its own, two steps into the OS folders, the whole window with
# its status strip. BUILD_DIR picks another build directory for the release preset (default
# build/release).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD_DIR:-build/release}"

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target gridlaunch-preview -j"$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/take.sh" <<'TAKE'
set -euo pipefail
"$1" --scale 2 examples/storage --timeout 0 --splash off --stock-bin /nonexistent >/dev/null 2>"$2/log" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
wid=
for _ in $(seq 100); do
    wid=$(xdotool search --name "^gridlaunch-preview: " 2>/dev/null | head -n 1 || true)
    [ -z "$wid" ] || break
    sleep 0.1
done
[ -n "$wid" ] || { echo "no preview window; its log:" >&2; cat "$2/log" >&2; exit 1; }
xdotool windowfocus "$wid"
sleep 1
xdotool key Right Right
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The root window holds the pixel values as they are, whatever visual the window has.
xwd -silent -root | xwdtopnm 2>/dev/null | pamdepth 255 |
    pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" | pnmtopng -compression 9 >"$2/preview.png"
xdotool key q
wait $pid
TAKE
ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/take.sh" "$build/gridlaunch-preview" "$work"
mkdir -p docs/screenshots
cp "$work/preview.png" docs/screenshots/preview.png
ls -l docs/screenshots/preview.png
