# The menu on vkms's fbdev emulation: the frames the program presents are the first 307200
# bytes of /dev/fb0 (a 1024x768 framebuffer with 4096-byte lines; the program writes a packed
# 320x240 frame at offset 0), byte for byte what the same run writes into a regular file, and
# they reach the framebuffer that the DRM device scans out.
. "$RIG_SCENARIOS/lib.sh"

# A byte the program never leaves in every fourth place, so an untouched fb0 cannot pass.
fill_fb0() {
    dd if=/dev/zero bs=$FRAME_BYTES count=1 2> /dev/null | tr '\000' '\132' |
        dd of=/dev/fb0 bs=$FRAME_BYTES count=1 conv=notrunc 2> /dev/null
}

first_frame() { head -c $FRAME_BYTES "$1" > "$2"; }

same_frame() { # WHAT GOT WANTED
    size=$(wc -c < "$3")
    if [ "$size" != $FRAME_BYTES ]; then
        fail "$1" "the program's own frame has $size bytes, not $FRAME_BYTES"
    elif cmp -s "$2" "$3"; then
        pass "$1"
    else
        fail "$1" "$(cmp "$2" "$3" 2>&1 | head -n 1)"
    fi
}

# Copies the frame once two copies a second apart agree (the menu may redraw once early on).
settled_frame() { # SOURCE OUT
    first_frame "$1" "$2"
    until_limit "$WAIT"
    while before_limit; do
        sleep 1
        first_frame "$1" "$2.again"
        cmp -s "$2" "$2.again" && return 0
        mv "$2.again" "$2"
    done
    return 1
}

# --- the last frame of a run: the starting screen after the countdown
fill_fb0
start_program countdown-fb0 --timeout 1 --last alpha
finish_program countdown-fb0
expect "fbdev: a 1 s countdown starts the preselected entry" "$RESULT" alpha
first_frame /dev/fb0 "$WORK/final.fb0"
: > "$WORK/final.ref"
start_program countdown-file --timeout 1 --last alpha --fb "$WORK/final.ref"
finish_program countdown-file
same_frame "fbdev: the starting screen in /dev/fb0 is the program's frame" "$WORK/final.fb0" "$WORK/final.ref"

# --- a frame while the menu waits: no countdown, so the screen stays
fill_fb0
start_program menu-fb0 --timeout 0 --last beta
wait_polling "$PROGRAM" || echo "  the program never waited for input"
settled_frame /dev/fb0 "$WORK/menu.fb0" || echo "  /dev/fb0 kept changing"
rig-grab -s 1024x75 -f bgr0 "$WORK/menu.scanout" || echo "  rig-grab failed"
kill "$PROGRAM" 2> /dev/null
wait_exit "$PROGRAM"
: > "$WORK/menu.ref"
start_program menu-file --timeout 0 --last beta --fb "$WORK/menu.ref"
wait_polling "$PROGRAM" || echo "  the program never waited for input (writing to a file)"
settled_frame "$WORK/menu.ref" "$WORK/menu.ref.first" || echo "  the frame file kept changing"
kill "$PROGRAM" 2> /dev/null
wait_exit "$PROGRAM"
same_frame "fbdev: the menu in /dev/fb0 is the program's frame" "$WORK/menu.fb0" "$WORK/menu.ref.first"
# 75 lines of 1024 pixels are the same 307200 bytes: what the panel shows is what was written.
same_frame "fbdev: the menu frame reaches vkms's scanout" "$WORK/menu.scanout" "$WORK/menu.ref.first"

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
