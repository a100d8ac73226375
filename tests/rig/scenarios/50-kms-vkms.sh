# The menu on vkms through DRM/KMS (--dri): its "kms: " lines, the panel read back with rig-grab
# equal to the program's own frame centred on the 1024x768 panel (upright, and turned a quarter
# into a 240x320 area), black around it, flips at 60 Hz counted at exit; vkms refuses dirty
# notices, so the splash's first partial update is refused and it goes on with whole frames;
# the fall-back from a framebuffer that cannot be opened to /dev/dri/card0.
. "$RIG_SCENARIOS/lib.sh"

CARD=/dev/dri/card0
DRI_LINE="gridlaunch-ui: kms: $CARD \(vkms\), connector [0-9]+ \(Virtual\), CRTC [0-9]+, mode 1024x768 1024x768@60$"

# The reference: the same menu written to a regular file.
settled_file menu-ref --timeout 0 --last beta

# --- upright: centred at (352, 264)
start_program dri0 --dri "$CARD" --rotate 0 --timeout 0 --last beta
wait_polling "$PROGRAM" || echo "  the program never waited for input"
check "kms: vkms is found with its connector, CRTC and mode" grep -qE "$DRI_LINE" "$WORK/dri0.log"
check "kms: pitch and rotation 0 are logged" grep -qx "gridlaunch-ui: kms: pitch 4096, rotation 0" "$WORK/dri0.log"
settled_copy "$WORK/dri0.panel" grab_stdout -s 320x240+352+264 -f bgr0 || echo "  the panel kept changing"
same_bytes "kms: the panel shows the menu frame centred at rotation 0" "$WORK/dri0.panel" "$WORK/menu-ref.frame"
grab_stdout -s 1024x264+0+0 -f bgr0 > "$WORK/dri0.above"
head -c $((1024 * 264 * 4)) /dev/zero > "$WORK/black.above"
check "kms: the panel above the frame stays black" cmp -s "$WORK/dri0.above" "$WORK/black.above"
grab_stdout -s 352x240+0+264 -f bgr0 > "$WORK/dri0.left"
head -c $((352 * 240 * 4)) /dev/zero > "$WORK/black.left"
check "kms: the panel left of the frame stays black" cmp -s "$WORK/dri0.left" "$WORK/black.left"
rig-midi send "$RIG_PEER" 90 6f 7f > /dev/null
finish_program dri0
expect "kms: a push ends the menu on DRM/KMS" "$RESULT" beta
check "kms: page flips are counted at exit" grep -qE "^gridlaunch-ui: kms: [1-9][0-9]* page flips, [0-9]+\.[0-9] ms on average, [0-9]+\.[0-9] ms at most$" "$WORK/dri0.log"
check "kms: flips at 60 Hz take less than three frames on average" \
    grep -qE "page flips, ([0-9]|[1-4][0-9])\.[0-9] ms on average" "$WORK/dri0.log"
expect "kms: no step down from page flips" "$(grep -c 'trying DIRTYFB\|using SETCRTC' "$WORK/dri0.log")" 0

# --- a quarter turn: the 240x320 turned frame centred at (392, 224)
start_program dri90 --dri "$CARD" --rotate 90 --timeout 0 --last beta
wait_polling "$PROGRAM" || echo "  the program never waited for input"
check "kms: rotation 90 is logged" grep -qx "gridlaunch-ui: kms: pitch 4096, rotation 90" "$WORK/dri90.log"
settled_copy "$WORK/dri90.panel" grab_stdout -s 240x320+392+224 -t 90 -f bgr0 || echo "  the panel kept changing"
same_bytes "kms: the panel shows the menu frame turned a quarter, centred" "$WORK/dri90.panel" "$WORK/menu-ref.frame"
grab_stdout -s 392x320+0+224 -f bgr0 > "$WORK/dri90.left"
head -c $((392 * 320 * 4)) /dev/zero > "$WORK/black90.left"
check "kms: the panel left of the turned frame stays black" cmp -s "$WORK/dri90.left" "$WORK/black90.left"
rig-midi send "$RIG_PEER" 90 6f 7f > /dev/null
finish_program dri90
expect "kms: a push ends the turned menu" "$RESULT" beta

# --- the splash: vkms has no dirty notices, so partial updates are refused once
start_program splash --dri "$CARD" --splash dark --splash-time 1.5 --timeout 1
finish_program splash
expect "kms: the splash runs before the countdown starts stock" "$RESULT" stock
expect "kms: vkms refuses the first partial update, once" \
    "$(count_lines "$WORK/splash.log" "gridlaunch-ui: kms: partial updates refused (DIRTYFB: Function not implemented), drawing whole frames")" 1
check "kms: the splash logs its frames and its time" \
    grep -qE "^gridlaunch-ui: splash dark: ([3-9]|[1-9][0-9]+) frames, (1\.[5-9]|2\.[0-9])[0-9] s$" "$WORK/splash.log"
expect "kms: no partial update is counted" "$(count_lines "$WORK/splash.log" "partial updates (")" 0
check "kms: the splash's whole frames flip" grep -qE "kms: [1-9][0-9]* page flips" "$WORK/splash.log"

# --- a framebuffer that cannot be opened: /dev/dri/card0 takes over
start_program fallback --fb /nonexistent --timeout 1
finish_program fallback
expect "kms: the countdown ends on the fall-back display" "$RESULT" stock
check "kms: the fall-back names the framebuffer and its error" \
    grep -qx "gridlaunch-ui: /nonexistent: No such file or directory, using DRM/KMS" "$WORK/fallback.log"
check "kms: the fall-back opens card0 first" grep -qE "$DRI_LINE" "$WORK/fallback.log"
expect "kms: the fall-back finds a display" "$(count_lines "$WORK/fallback.log" "no display found")" 0

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
