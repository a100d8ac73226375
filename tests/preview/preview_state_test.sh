#!/bin/bash
# What the preview shows of the menu's state, under an X server of its own: the problem panel and
# its count, the note of a folder that left the menu, the menu's death at once, the starting
# screen, --rotate, no window without a display, and the temporary folders of previews that were
# killed or hung up.
# Usage (under xvfb-run): preview_state_test.sh PREVIEW UI
set -euo pipefail
preview=$(realpath "$1")
ui=$(realpath "$2")
scale=2
work=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ ! -f "$work/log" ] || { echo "--- the preview's standard error:" >&2; tail -n 40 "$work/log" >&2; }
    exit 1
}

storage=$work/storage
mkdir -p "$storage/gridlaunch" "$work/tmp"
printf 'MPC Stock\n' >"$storage/gridlaunch/gridlaunch.txt"
for name in alpha beta; do
    mkdir -p "$storage/mods/$name"
    printf '#!/bin/sh\n' >"$storage/mods/$name/autorun.sh"
    printf '%s\n' "${name^}" >"$storage/mods/$name/gridlaunch.txt"
done
# Three problems, each short enough for one line of the panel.
printf 'AA=#000000\nBB=#000000\nCC=#000000\n' >"$storage/gridlaunch/gridlaunch.conf"
menu_options=(--timeout 0 --beep 0 --splash off)

reference() {
    mkdir -p "$work/ref"
    "$ui" --render "$work/ref" --autorun "$storage" --timeout 0 --splash off 2>/dev/null
    for f in "$work/ref"/*.ppm; do pamenlarge "$scale" "$f" >"${f%.ppm}.x$scale.ppm"; done
}

find_window() {
    local deadline=$((SECONDS + 10))
    wid=
    while [ $SECONDS -lt $deadline ]; do
        wid=$(xdotool search --onlyvisible --name "^gridlaunch-preview: $1\$" 2>/dev/null | head -n 1 || true)
        [ -z "$wid" ] || ! xdotool getwindowgeometry "$wid" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "no window within 10 s"
}

# capture FILE [HEIGHT]: the window's top HEIGHT rows (default: the menu area), as the root
# window holds them (its TrueColor visual gives the pixel values as they are).
capture() {
    local X Y WIDTH HEIGHT SCREEN WINDOW rows
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    rows=${2:-$((HEIGHT - 16 * scale))}
    xwd -silent -root | xwdtopnm 2>/dev/null | pamdepth 255 |
        pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$rows" >"$1"
}

strip() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xwd -silent -root | xwdtopnm 2>/dev/null | pamdepth 255 |
        pamcut -left "$X" -top $((Y + HEIGHT - 16 * scale)) -width "$WIDTH" -height $((16 * scale)) >"$1"
}

wait_for_screen() {
    local what=$1 ref=$2 deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        capture "$work/screen.ppm"
        cmp -s "$work/screen.ppm" "$ref" && return 0
        sleep 0.1
    done
    fail "the window does not show $what"
}

wait_for_log() {
    local text=$1 count=${2:-1} deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        [ "$(grep -c -F -e "$text" "$work/log" || true)" -lt "$count" ] || return 0
        sleep 0.1
    done
    fail "the log does not show \"$text\" $count times"
}

# Which of the panel's line slots (13 menu pixels apart, the first baseline at 12) hold text in
# the panel's text colour, as a string of 1 and 0.
panel_slots() {
    python3 - "$1" "$scale" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
scale = int(sys.argv[2])
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
pixels = parts[4]
def text_in(top, bottom):
    for y in range(max(top, 0) * scale, min(bottom, h // scale) * scale):
        row = pixels[y * w * 3:(y + 1) * w * 3]
        if any(row[i:i + 3] == b'\xd8\xdc\xe0' for i in range(0, len(row), 3)):
            return True
    return False
print(''.join('1' if text_in(12 + 13 * k - 9, 12 + 13 * k + 1) else '0' for k in range(8)))
PY
}

reference

# --- No display: status 1 and one line, unless an invisible driver is asked for by name.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$work/tmp" "$preview" --ui "$ui" "$storage" >"$work/out" 2>"$work/log" ||
    status=$?
[ "$status" = 1 ] || fail "without a display the preview ended with status $status"
[ "$(wc -l <"$work/log")" = 1 ] || fail "without a display: $(cat "$work/log")"
grep -q "^gridlaunch-preview: no display" "$work/log" || fail "without a display: $(cat "$work/log")"
[ -z "$(ls -A "$work/tmp")" ] || fail "stand-in devices left without a display: $(ls -A "$work/tmp")"

# --- Stale folders: left by previews that no longer run, this user's own, never through a link.
outside=$work/outside
mkdir -p "$outside/keep"
printf 'not the preview'"'"'s\n' >"$outside/keep/file"
stale=$work/tmp/gridlaunch-preview.AAAAAA
mkdir -p "$stale/snd" "$stale/sub"
: >"$stale/lock"
mkfifo "$stale/fb"
ln -s "$outside/keep" "$stale/sub/link"
ln -s "$outside/keep/file" "$stale/snd/midiC1D0"
old=$work/tmp/gridlaunch-preview.BBBBBB   # made before the lock, long ago
mkdir -p "$old" && touch -d '2 hours ago' "$old"
young=$work/tmp/gridlaunch-preview.CCCCCC # made a moment ago: its preview may still be starting
mkdir -p "$young"
running=$work/tmp/gridlaunch-preview.DDDDDD
mkdir -p "$running" && : >"$running/lock"
# Held by this shell, as a running preview holds its own.
exec 9<"$running/lock"
flock -x -n 9 || fail "cannot lock $running/lock"
ln -s "$outside" "$work/tmp/gridlaunch-preview.EEEEEE"
others=$work/tmp/gridlaunch-preview.FFFFFF
mkdir -p "$others" && : >"$others/lock" && chown -R nobody "$others"
sleep 0.3

# --- The preview on a display, started with SDL_VIDEODRIVER naming the X driver.
(TMPDIR=$work/tmp SDL_VIDEODRIVER=x11 exec "$preview" --scale "$scale" --ui "$ui" "$storage" "${menu_options[@]}" \
    >"$work/out" 2>"$work/log") &
pid=$!
find_window "$storage"
wait_for_screen "the stock entry's menu" "$work/ref/menu_0.x$scale.ppm"
for gone in "$stale" "$old"; do
    [ ! -e "$gone" ] || fail "$gone was not removed"
    grep -q -F "gridlaunch-preview: removed $gone, left by a preview that no longer runs" "$work/log" ||
        fail "no line for $gone"
done
for kept in "$young" "$running" "$others" "$work/tmp/gridlaunch-preview.EEEEEE" "$outside/keep/file"; do
    [ -e "$kept" ] || fail "$kept was removed"
done
[ "$(cat "$outside/keep/file")" = "not the preview's" ] || fail "a file outside was changed"
exec 9<&-
xdotool windowfocus "$wid"

# --- The problem panel: D shows the three problems over the menu, D closes it.
xdotool key d
deadline=$((SECONDS + 10))
while [ $SECONDS -lt $deadline ]; do
    capture "$work/panel.ppm"
    [ "$(panel_slots "$work/panel.ppm")" = 11110000 ] && break
    sleep 0.1
done
[ "$(panel_slots "$work/panel.ppm")" = 11110000 ] ||
    fail "the panel holds $(panel_slots "$work/panel.ppm") (a heading and three problems wanted)"
xdotool key Right
sleep 0.3
capture "$work/screen.ppm"
cmp -s "$work/screen.ppm" "$work/panel.ppm" || fail "a key the panel scrolls with went past it"
xdotool key d
wait_for_screen "the menu after the panel" "$work/ref/menu_0.x$scale.ppm"

# --- The starting screen stays until the menu is back: seen between the result and the restart,
# which comes a second after the result at the earliest, so at least a second after the push was
# sent (a bound that a busy machine can only make longer).
xdotool key Right
wait_for_screen "alpha's menu" "$work/ref/menu_1.x$scale.ppm"
starts=$(grep -c -F -e "gridlaunch-ui: GridLaunch " "$work/log" || true)
pushed=$(date +%s.%N)
xdotool key Return
wait_for_screen "alpha's starting screen" "$work/ref/start_1.x$scale.ppm"
wait_for_log "gridlaunch-preview: result: alpha"
wait_for_log "gridlaunch-ui: GridLaunch " $((starts + 1))
restarted=$(date +%s.%N)
awk -v a="$pushed" -v b="$restarted" 'BEGIN { exit !(b - a >= 1.0) }' ||
    fail "the menu started again $(awk -v a="$pushed" -v b="$restarted" 'BEGIN { print b - a }') s after the push, before the starting screen's second"
wait_for_screen "alpha's menu again" "$work/ref/menu_1.x$scale.ppm"

# --- A folder that leaves the menu: the strip says which and why.
mv "$storage/mods/alpha/autorun.sh" "$storage/mods/alpha/Autorun.sh"
wait_for_log "gridlaunch-preview: \"alpha\" skipped: no start script (looked for autorun/autorun.json, autorun/autorun.sh, autorun.json and autorun.sh); found \"Autorun.sh\", but script names are case-sensitive"
mv "$storage/mods/alpha/Autorun.sh" "$storage/mods/alpha/autorun.sh"
wait_for_log "gridlaunch-preview: storage changed" 2
wait_for_screen "the stock entry's menu after the folder came back" "$work/ref/menu_0.x$scale.ppm"

# --- The menu's death: shown in the strip at once, without a key.
strip "$work/strip-before.ppm"
menu=$(pgrep -P "$pid" | head -n 1)
[ -n "$menu" ] || fail "no menu under the preview"
kill -SEGV "$menu"
wait_for_log "gridlaunch-preview: menu ended ("
grep -q -F "), no result: press a key" "$work/log" || fail "the death note: $(grep 'menu ended' "$work/log")"
deadline=$((SECONDS + 10))
while [ $SECONDS -lt $deadline ]; do
    strip "$work/strip-after.ppm"
    cmp -s "$work/strip-before.ppm" "$work/strip-after.ppm" || break
    sleep 0.1
done
cmp -s "$work/strip-before.ppm" "$work/strip-after.ppm" && fail "the strip does not show the death without a key"

# --- SIGHUP ends the preview as Q does: its menu and its folder are gone.
xdotool key Return
wait_for_log "gridlaunch-ui: GridLaunch " 5
kill -HUP "$pid"
deadline=$((SECONDS + 10))
while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the preview still runs 10 s after SIGHUP"
pid=
[ -z "$(ls -A "$work/tmp" | grep -v -x -e gridlaunch-preview.CCCCCC -e gridlaunch-preview.DDDDDD \
    -e gridlaunch-preview.EEEEEE -e gridlaunch-preview.FFFFFF)" ] || fail "left after SIGHUP: $(ls -A "$work/tmp")"

# --- --rotate 90: the window turns the picture clockwise, as the device turns its panel.
: >"$work/log"
(TMPDIR=$work/tmp exec "$preview" --scale "$scale" --ui "$ui" "$storage" "${menu_options[@]}" --rotate 90 \
    >"$work/out" 2>"$work/log") &
pid=$!
find_window "$storage"
eval "$(xdotool getwindowgeometry --shell "$wid" | grep -E '^(WIDTH|HEIGHT)=')"
[ "$WIDTH" = $((240 * scale)) ] && [ "$HEIGHT" = $((336 * scale)) ] || fail "turned window of ${WIDTH}x$HEIGHT"
pamflip -cw "$work/ref/menu_0.x$scale.ppm" >"$work/turned.ppm"
wait_for_screen "the stock entry turned clockwise" "$work/turned.ppm"
kill "$pid"
wait "$pid" || true
pid=
status=0
"$preview" --ui "$ui" "$storage" --rotate sideways 2>"$work/log" || status=$?
[ "$status" = 1 ] && grep -q -F "gridlaunch-preview: --rotate sideways is not auto, 0, 90, 180 or 270" "$work/log" ||
    fail "--rotate sideways: status $status, $(cat "$work/log")"
echo "preview state ok"
