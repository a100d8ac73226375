# The control surface on snd-virmidi: the program finds the "Surface" card, switches the lights
# off and asks for the knob positions on its raw MIDI port, and the encoder's pushes and turns
# that come back over the sequencer cable start and browse the menu (stock, alpha, beta).
. "$RIG_SCENARIOS/lib.sh"

lights_off() {
    p=0
    while [ $p -le 16 ]; do
        printf 'f0 47 7f 5c 65 00 04 %02x 00 00 00 f7 ' $p
        p=$((p + 1))
    done
    for c in 39 3a 3b 3c 3d 3e 3f 40 53 54 06 07 01 00 23 09 0b 4b 2b 4a 28 24 35 49 50 51 52; do
        printf 'b0 %s 00 ' $c
    done
}
POSITION_REQUEST="f0 47 7f 5c 42 00 00 f7"
EXPECTED="$(lights_off)$POSITION_REQUEST"
PUSH="90 6f 7f"

# --- what the program sends when it opens the port, and a push on the shown entry
rig-midi recv -s -r "$WORK/listening" "$RIG_PEER" "$WAIT" 293 > "$WORK/received" 2> "$WORK/recv.err" &
receiver=$!
started $receiver
wait_file "$WORK/listening" || echo "  rig-midi never listened"
start_program push --timeout 0 --last alpha
wait_exit $receiver $((WAIT + 5))
cat "$WORK/received" "$WORK/recv.err"
got=$(sed -n 's/^rig-midi: received .* s: //p' "$WORK/received")
expect "midi: the lights-off message and the position request reach the surface cable" "$got" "$EXPECTED"
wait_polling "$PROGRAM" || echo "  the program never waited for input"
check "midi: the program opens the surface port read-write" grep -qx "gridlaunch-ui: encoder: $RIG_SURFACE" "$WORK/push.log"
rig-midi send "$RIG_PEER" $PUSH
finish_program push
expect "midi: a push starts the shown entry" "$RESULT" alpha

# --- turns browse, wrapping at both ends: preselected id, bytes of the turn, the started id
browse() {
    start_program "browse-$1-$2" --timeout 0 --last "$1"
    wait_polling "$PROGRAM" || echo "  the program never waited for input"
    rig-midi send "$RIG_PEER" $2
    rig-midi send "$RIG_PEER" $PUSH
    finish_program "browse-$1-$2"
    expect "midi: turn $2 on $1, then a push, starts $3" "$RESULT" "$3"
}
browse alpha b06401 beta
browse beta b06401 stock
browse stock b0647f beta
browse alpha b06402 stock

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
