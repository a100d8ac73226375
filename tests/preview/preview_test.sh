#!/bin/bash
# gridlaunch-preview under an X server of its own: the window holds the menu's frames at the scale
# given, keys browse and start, an edit of the theme shows at once with the same entry, a result
# line reaches standard output, and the switch-off screen waits for a key.
# Usage (under xvfb-run): preview_test.sh PREVIEW UI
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
mkdir -p "$storage/gridlaunch" "$work/shots" "$work/tmp"
printf 'MPC Stock\n' >"$storage/gridlaunch/gridlaunch.txt"
for name in alpha beta gamma; do
    mkdir -p "$storage/mods/$name"
    printf '#!/bin/sh\n' >"$storage/mods/$name/autorun.sh"
    printf '%s\n' "${name^}" >"$storage/mods/$name/gridlaunch.txt"
done
# A readable stock binary: the menu writes its firmware cache into the storage at every start,
# which must not count as an edit.
printf 'stock application\n' >"$work/stock-bin"
menu_options=(--timeout 30 --timeout-browse 30 --beep 0 --splash off --stock-bin "$work/stock-bin")

# Render mode's pictures of every screen, for the countdown numbers the window may show while a
# test looks (30 down to 26), each enlarged to the window's scale.
render_references() {
    local into=$1 from=${2:-$storage} t
    for t in 30 29 28 27 26; do
        mkdir -p "$into/$t"
        "$ui" --render "$into/$t" --autorun "$from" --timeout "$t" --timeout-browse "$t" --beep 0 \
            --splash off --stock-bin "$work/stock-bin" 2>/dev/null
        for f in "$into/$t"/*.ppm; do
            pamenlarge "$scale" "$f" >"${f%.ppm}.x$scale.ppm"
        done
    done
}

# The window's menu area as the screen holds it. The root window is read, not the preview's
# own: SDL may give its window a DirectColor visual, which xwdtopnm maps through a colour map,
# while the root's TrueColor visual gives the pixel values as they are.
capture() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xwd -silent -root | xwdtopnm 2>/dev/null | pamdepth 255 |
        pamcut -left "$X" -top "$Y" -width $((320 * scale)) -height $((240 * scale)) >"$1"
}

# Waits up to 10 s until the window shows one of the given pictures.
wait_for_screen() {
    local what=$1 deadline=$((SECONDS + 10)) ref
    shift
    while [ $SECONDS -lt $deadline ]; do
        capture "$work/screen.ppm"
        for ref in "$@"; do
            cmp -s "$work/screen.ppm" "$ref" && return 0
        done
        sleep 0.2
    done
    cp "$work/screen.ppm" "$work/last-screen.ppm"
    fail "the window does not show $what"
}

# Waits up to 10 s until the file holds exactly the text.
wait_for_text() {
    local file=$1 text=$2 deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        [ "$(cat "$file")" != "$text" ] || return 0
        sleep 0.1
    done
    fail "$file holds \"$(cat "$file")\", not \"$text\""
}

wait_for_log() {
    local text=$1 count=$2 deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        [ "$(grep -c -F -e "$text" "$work/log" || true)" -lt "$count" ] || return 0
        sleep 0.1
    done
    fail "the log does not show \"$text\" $count times"
}

# Usage errors and --help need no window.
"$preview" --help >"$work/help" || fail "--help failed"
grep -q "There is no audio" "$work/help" || fail "--help does not say there is no audio"
expect_usage_error() {
    local message=$1 status=0
    shift
    # Bounded: a preview that takes the arguments opens its window and runs until it is stopped.
    TMPDIR=$work/tmp timeout 10 "$preview" "$@" >"$work/usage-out" 2>"$work/usage-err" || status=$?
    [ "$status" = 1 ] || fail "$* ended with status $status, not 1"
    [ ! -s "$work/usage-out" ] || fail "$* printed: $(cat "$work/usage-out")"
    grep -q -F -e "$message" "$work/usage-err" || fail "$* said: $(cat "$work/usage-err")"
}
expect_usage_error "usage: gridlaunch-preview [--scale N] [--ui PATH] DIR [MENU-OPTION...]"
expect_usage_error "usage: gridlaunch-preview" --scale 0 "$storage"
expect_usage_error "usage: gridlaunch-preview" --scale 9 "$storage"
expect_usage_error "gridlaunch-preview: --fb is not a menu option the preview passes on" "$storage" --fb "$work/fb"
expect_usage_error "gridlaunch-preview: --timeout wants a value" "$storage" --timeout
expect_usage_error "gridlaunch-preview: $work/none is not a folder" "$work/none"
expect_usage_error "gridlaunch-preview: cannot run $work/none: No such file or directory" --ui "$work/none" "$storage"

render_references "$work/ref"
menu_screens() { local n; for n in 30 29 28 27 26; do printf '%s\n' "$1/$n/$2.x$scale.ppm"; done; }

(cd "$work/shots" && TMPDIR=$work/tmp exec "$preview" --scale "$scale" --ui "$ui" "$storage" "${menu_options[@]}" \
    >"$work/out" 2>"$work/log") &
pid=$!

# Waits up to 10 s for the preview's window to be mapped, and sets wid to it.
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
find_window "$storage"
[ "$(xdotool getwindowname "$wid")" = "gridlaunch-preview: $storage" ] ||
    fail "window title: $(xdotool getwindowname "$wid")"
eval "$(xdotool getwindowgeometry --shell "$wid" | grep -E '^(WIDTH|HEIGHT)=')"
[ "$WIDTH" = $((320 * scale)) ] || fail "window width $WIDTH"
[ "$HEIGHT" = $((256 * scale)) ] || fail "window height $HEIGHT (240 menu rows and 16 status rows)"

# The stock entry, first in the catalogue, pixel for pixel at twice the size.
mapfile -t refs < <(menu_screens "$work/ref" menu_0)
wait_for_screen "the stock entry's menu" "${refs[@]}"
xdotool windowfocus "$wid"

# One step forward: the first OS folder.
xdotool key Right
mapfile -t refs < <(menu_screens "$work/ref" menu_1)
wait_for_screen "alpha's menu after Right" "${refs[@]}"

# The mouse wheel: towards the user one step forward, away one back.
xdotool mousemove --window "$wid" 100 100 click 5
mapfile -t beta < <(menu_screens "$work/ref" menu_2)
wait_for_screen "beta's menu after the wheel" "${beta[@]}"
xdotool click 4
wait_for_screen "alpha's menu after the wheel" "${refs[@]}"

# S: the frame as a 320x240 PNG picture in the current folder.
xdotool key s
# Read once it is whole: a file still being written does not convert.
deadline=$((SECONDS + 10))
until pngtopnm "$work/shots/gridlaunch-preview-001.png" >"$work/shot.ppm" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "no screenshot PNG"
    sleep 0.1
done
found=
for n in 30 29 28 27 26; do cmp -s "$work/shot.ppm" "$work/ref/$n/menu_1.ppm" && found=1; done
[ -n "$found" ] || fail "the screenshot is not alpha's menu at 320x240"

[ -f "$storage/gridlaunch/detected-firmware.txt" ] || fail "the menu wrote no firmware cache"
[ "$(grep -c -F "gridlaunch-ui: GridLaunch " "$work/log")" = 1 ] || fail "the menu started again with no edit"

# Back past the stock entry, the first, to the last: gamma.
xdotool key Left Left
mapfile -t refs < <(menu_screens "$work/ref" menu_3)
wait_for_screen "gamma's menu after Left on the first entry" "${refs[@]}"

# A theme edit: the menu starts again on gamma, in the new colours.
printf 'TOP_BAR_LINE=#FF0000\nBOTTOM_BAR_LINE=#FF0000\n' >"$storage/gridlaunch/gridlaunch.conf"
render_references "$work/edited"
cmp -s "$work/ref/30/menu_3.ppm" "$work/edited/30/menu_3.ppm" && fail "the theme edit changes nothing"
mapfile -t refs < <(menu_screens "$work/edited" menu_3)
wait_for_screen "gamma's menu in the edited theme" "${refs[@]}"
wait_for_log "gridlaunch-ui: GridLaunch " 2
xdotool key Right Right
mapfile -t refs < <(menu_screens "$work/edited" menu_1)
wait_for_screen "alpha's menu in the edited theme" "${refs[@]}"

# Return: the id on standard output, and the menu again with alpha selected.
xdotool key Return
wait_for_text "$work/out" "alpha"
wait_for_log "gridlaunch-ui: GridLaunch " 3
wait_for_screen "alpha's menu after its result" "${refs[@]}"

# The power button and a push: __poweroff, and the switch-off screen stays until a key, whatever
# changes on the storage meanwhile.
xdotool key p
wait_for_log "gridlaunch-ui: power button: asking to switch off" 1
xdotool key Return
wait_for_text "$work/out" "alpha
__poweroff"
wait_for_screen "the switch-off screen" "$work/edited/30/off.x$scale.ppm"
printf 'TOP_BAR_LINE=#FF0000\nBOTTOM_BAR_LINE=#FF0000\n' >"$storage/gridlaunch/gridlaunch.conf"
sleep 1.5
capture "$work/screen.ppm"
cmp -s "$work/screen.ppm" "$work/edited/30/off.x$scale.ppm" || fail "the switch-off screen did not stay"
[ "$(grep -c -F "gridlaunch-ui: GridLaunch " "$work/log")" = 3 ] || fail "the menu started again before a key"
xdotool key Left
wait_for_log "gridlaunch-ui: GridLaunch " 4
wait_for_screen "alpha's menu after a key" "${refs[@]}"

# Q: the preview ends, with its menu and its stand-in devices gone.
children=$(pgrep -P "$pid" || true)
[ -n "$children" ] || fail "no menu process under the preview"
xdotool key q
deadline=$((SECONDS + 10))
while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the preview still runs 10 s after Q"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "the preview ended with status $status"
for c in $children; do
    ! kill -0 "$c" 2>/dev/null || fail "menu process $c outlived the preview"
done
[ -z "$(ls -A "$work/tmp")" ] || fail "stand-in devices left behind: $(ls -A "$work/tmp")"
[ "$(cat "$work/out")" = "alpha
__poweroff" ] || fail "standard output: $(cat "$work/out")"

# A storage with the stock entry alone: the menu prints "stock" at once and the preview waits
# instead of starting it again and again; an OS folder moved in brings the menu up, with the
# splash given (a picture the storage lacks, which the menu names).
bare=$work/bare
mkdir -p "$bare/gridlaunch"
printf 'MPC Stock\n' >"$bare/gridlaunch/gridlaunch.txt"
: >"$work/log"
(TMPDIR=$work/tmp exec "$preview" --scale "$scale" --ui "$ui" "$bare" "${menu_options[@]}" --splash blue \
    >"$work/out" 2>"$work/log") &
pid=$!
wait_for_text "$work/out" "stock"
sleep 1.5
[ "$(grep -c -F "gridlaunch-ui: GridLaunch " "$work/log")" = 1 ] || fail "a menu that ends at once was started again"
mkdir -p "$work/new-mods/delta"
printf '#!/bin/sh\n' >"$work/new-mods/delta/autorun.sh"
mv "$work/new-mods" "$bare/mods"
wait_for_log "gridlaunch-ui: GridLaunch " 2
wait_for_log "gridlaunch-ui: splash: $bare/gridlaunch/splash-blue.png not found" 1
find_window "$bare"
render_references "$work/bare-ref" "$bare"
mapfile -t refs < <(menu_screens "$work/bare-ref" menu_0)
wait_for_screen "the menu of the storage with delta" "${refs[@]}"

# A preview that is killed takes its menu with it.
children=$(pgrep -P "$pid" || true)
[ -n "$children" ] || fail "no menu process under the preview"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=
deadline=$((SECONDS + 10))
for c in $children; do
    while kill -0 "$c" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    ! kill -0 "$c" 2>/dev/null || fail "menu process $c outlived a killed preview"
done
echo "preview ok"
