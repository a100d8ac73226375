# The splash on DRM/KMS (vkms) cut short by a real push, a real turn and a real power-key press
# through the virtual MIDI cable and uinput, and not by a Main Volume message or a key release.
. "$RIG_SCENARIOS/lib.sh"

key="rig-key -s $WORK/key.sock"
if ! $key create > "$WORK/key.created"; then
    fail "splash: rig-key creates the key device" "see above"
    scenario_end
fi
started "$(sed -n 's/.*(pid \([0-9]*\),.*/\1/p' "$WORK/key.created")"

# splash NAME SECONDS: the splash for SECONDS on card0, then a 1 s countdown; returns once the
# program polls its inputs during the splash.
splash() {
    start_program "$1" --dri /dev/dri/card0 --splash dark --splash-time "$2" --timeout 1
    wait_polling "$PROGRAM" || echo "  $1: the program never waited for input"
    check "splash $1: the first frame is presented" wait_for "$WORK/$1.log" "kms: pitch 4096, rotation 0"
}

# skipped NAME WHAT: the splash of NAME ended early, with ", skipped".
skipped() {
    finish_program "$1"
    expect "splash $1: the menu follows" "$RESULT" stock
    check "splash $1: $2 skips the splash" \
        grep -qE "^gridlaunch-ui: splash dark: [0-9]+ frames, ([0-9]|1[0-9])\.[0-9][0-9] s, skipped$" "$WORK/$1.log"
}

splash push 60
rig-midi send "$RIG_PEER" 90 6f 7f > /dev/null
skipped push "a push"

splash turn 60
rig-midi send "$RIG_PEER" b0 64 01 > /dev/null
skipped turn "one encoder step"

splash power 60
$key tap > /dev/null
skipped power "a power-key press"

splash kept 3
rig-midi send "$RIG_PEER" b0 13 40 > /dev/null
$key release > /dev/null
finish_program kept
expect "splash kept: the menu follows" "$RESULT" stock
check "splash kept: Main Volume and a key release leave the splash its full time" \
    grep -qE "^gridlaunch-ui: splash dark: [0-9]+ frames, [3-9]\.[0-9][0-9] s$" "$WORK/kept.log"
$key destroy > /dev/null

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
