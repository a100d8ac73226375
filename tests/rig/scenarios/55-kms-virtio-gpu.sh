# The menu on virtio-gpu (/dev/dri/card1), which takes dirty notices: the splash's frames after
# the first go out as partial updates and are counted at exit, the panel read back with rig-grab
# holds the menu frame centred; and a refused page flip steps down to dirty notices, which this
# driver takes, so the frame still reaches the panel.
. "$RIG_SCENARIOS/lib.sh"

CARD=/dev/dri/card1
settled_file menu-ref --timeout 0 --last alpha

# panel_size LOG: sets W and H from the mode in the program's "kms: " line.
panel_size() {
    mode=$(sed -n 's/.*, mode [^ ]* \([0-9]*x[0-9]*\)@.*/\1/p' "$1" | head -n 1)
    W=${mode%x*}
    H=${mode#*x}
    [ -n "$W" ] && [ -n "$H" ] && [ "$W" -ge 320 ] && [ "$H" -ge 240 ]
}

start_program splash --dri "$CARD" --splash dark --splash-time 2 --timeout 0 --last alpha
wait_for "$WORK/splash.log" "gridlaunch-ui: splash dark: " || echo "  the splash never ended"
wait_polling "$PROGRAM" || echo "  the program never waited for input"
check "virtio-gpu: found with its connector, CRTC and mode" \
    grep -qE "^gridlaunch-ui: kms: $CARD \(virtio_gpu\), connector [0-9]+ \(Virtual\), CRTC [0-9]+, mode " "$WORK/splash.log"
if panel_size "$WORK/splash.log"; then
    pass "virtio-gpu: the mode is at least 320x240 (${W}x$H)"
    X=$(((W - 320) / 2))
    Y=$(((H - 240) / 2))
    settled_copy "$WORK/splash.panel" grab_stdout -d "$CARD" -s "320x240+$X+$Y" -f bgr0 || echo "  the panel kept changing"
    same_bytes "virtio-gpu: the panel shows the menu frame centred" "$WORK/splash.panel" "$WORK/menu-ref.frame"
else
    fail "virtio-gpu: the mode is at least 320x240" "no usable mode in the log"
fi
rig-midi send "$RIG_PEER" 90 6f 7f > /dev/null
finish_program splash
expect "virtio-gpu: a push ends the menu" "$RESULT" alpha
frames=$(sed -n 's/^gridlaunch-ui: splash dark: \([0-9]*\) frames, .*/\1/p' "$WORK/splash.log")
partials=$(sed -n 's/^gridlaunch-ui: kms: \([0-9]*\) partial updates (.*/\1/p' "$WORK/splash.log")
check "virtio-gpu: the splash drew several frames" [ "${frames:-0}" -ge 3 ]
expect "virtio-gpu: every splash frame after the first is a counted partial update" "${partials:-none}" $((${frames:-0} - 1))
expect "virtio-gpu: no partial update is refused" "$(count_lines "$WORK/splash.log" "partial updates refused")" 0
# Each partial update carries the rows from the last level to the new one + 1, so the N of them
# carry 240 rows less the first frame's level, plus 2 N: a few rows each, never the whole canvas.
rows=$(sed -n 's/^gridlaunch-ui: kms: [0-9]* partial updates (\([0-9]*\) rows on average).*/\1/p' "$WORK/splash.log")
rows_add_up() {
    [ -n "$rows" ] && [ -n "$partials" ] && [ "$partials" -gt 0 ] &&
        [ $((rows * partials)) -le $((240 + 2 * partials)) ] && [ $(((rows + 1) * partials)) -gt $((220 + 2 * partials)) ]
}
check "virtio-gpu: the partial updates carry the changed rows ($partials of $rows on average)" rows_add_up

# --- page flips refused: the first present logs it once and the frame goes out by dirty notice
LAUNCH="rig-fault 0xC01864B0:EINVAL --"
start_program noflip --dri "$CARD" --timeout 0 --last alpha
LAUNCH=
wait_polling "$PROGRAM" || echo "  the program never waited for input"
if panel_size "$WORK/noflip.log"; then
    settled_copy "$WORK/noflip.panel" grab_stdout -d "$CARD" -s "320x240+$(((W - 320) / 2))+$(((H - 240) / 2))" -f bgr0 ||
        echo "  the panel kept changing"
    same_bytes "virtio-gpu: with flips refused the frame reaches the panel by dirty notice" "$WORK/noflip.panel" "$WORK/menu-ref.frame"
else
    fail "virtio-gpu: with flips refused the mode is logged" "no usable mode in the log"
fi
rig-midi send "$RIG_PEER" 90 6f 7f > /dev/null
finish_program noflip
expect "virtio-gpu: the refused flip is logged once" \
    "$(count_lines "$WORK/noflip.log" "gridlaunch-ui: kms: PAGE_FLIP: Invalid argument, trying DIRTYFB")" 1
expect "virtio-gpu: dirty notices are taken" "$(count_lines "$WORK/noflip.log" "using SETCRTC")" 0
expect "virtio-gpu: no flip is counted" "$(count_lines "$WORK/noflip.log" "page flips")" 0

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
