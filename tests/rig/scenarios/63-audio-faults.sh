# The beep stream's failures made for real: an underrun (the program stopped with SIGSTOP for
# longer than its 46 ms buffer, then continued), hardware parameters refused (the loopback's
# capture side already running at another rate), and a write error no driver gives, injected
# at the ioctl boundary by rig-fault.
. "$RIG_SCENARIOS/lib.sh"
. "$RIG_SCENARIOS/audio-lib.sh"

WRITEI_FRAMES=0x40184150

# --- underrun: counted, the stream prepared again, the status names the error
start_audio underrun --timeout 8 --last alpha
check "faults: the stream opens" wait_for "$WORK/underrun.log" "audio: $PLAY, 44100 Hz"
sleep 0.5
kill -STOP "$PROGRAM"
sleep 0.6
kill -CONT "$PROGRAM"
finish_program underrun
expect "faults: after an underrun the countdown still starts its entry" "$RESULT" alpha
status=$(grep "audio: stream " "$WORK/underrun.log")
echo "  $status"
case $status in
"gridlaunch-ui: audio: stream RUNNING, "*" frames written, "[1-9]*" write errors (last: Broken pipe), hw_ptr "*)
    pass "faults: the underrun is counted, named, and the stream runs again" ;;
*) fail "faults: the underrun is counted, named, and the stream runs again" "status line '$status'" ;;
esac
at_status=$(echo "$status" | sed -n 's/.*RUNNING, \([0-9]*\) frames.*/\1/p')
at_close=$(sed -n 's/.*audio: closing after \([0-9]*\) frames.*/\1/p' "$WORK/underrun.log")
if [ -n "$at_status" ] && [ -n "$at_close" ] && [ "$at_close" -gt $((at_status + 44100)) ]; then
    pass "faults: frames keep going out after the underrun ($at_status, then $at_close)"
else
    fail "faults: frames keep going out after the underrun" "$at_status at the first beep, $at_close at the end"
fi
no_write_failed underrun "faults: an underrun is no write failure"

# --- hardware parameters refused: the capture side already runs at 48000 Hz
rig-capture -r 48000 -t 30 "$CAPTURE" $((48000 * 4)) "$WORK/other-rate.raw" > "$WORK/other-rate.capture" 2>&1 &
capture=$!
started $capture
sleep 0.5
rig-ctl write "$CARD" "Builtin Speaker Switch" 1 > /dev/null
start_audio refused --timeout 2 --last alpha
finish_program refused
wait_exit $capture 30
expect "faults: without beeps the countdown still starts its entry" "$RESULT" alpha
check "faults: the refused parameters are logged" \
    grep -Eq "^gridlaunch-ui: audio: hw params refused \(.+\), no beeps$" "$WORK/refused.log"
expect "faults: ... and the speaker put back at once" "$(grep 'audio: speaker' "$WORK/refused.log")" \
    "gridlaunch-ui: audio: speaker off (held while the codec powers up)
gridlaunch-ui: audio: speaker back on"
expect "faults: ... on" "$(ctl_field "Builtin Speaker Switch" values)" 1
expect "faults: ... with no beep stream, no closing line" "$(grep -c 'audio: closing' "$WORK/refused.log")" 0

# --- a fatal write error on the 20th period, before the first beep
timeout -s KILL $((WAIT * 4)) rig-fault -n 20 "$WRITEI_FRAMES:EIO" -- gridlaunch-ui --autorun "$STORAGE" --splash off \
    --stock-bin /nonexistent --state "$WORK/state" --sys "$NO_SYS" --codec-clock "$NO_CLOCK" --timeout 7 --last alpha \
    > "$WORK/fatal.out" 2> "$WORK/fatal.log" &
PROGRAM=$!
started $PROGRAM
finish_program fatal
expect "faults: after a fatal write error the countdown still starts its entry" "$RESULT" alpha
expect "faults: the write error is logged once" \
    "$(grep -c '^gridlaunch-ui: audio: write failed: Input/output error, stream stopped$' "$WORK/fatal.log")" 1
check "faults: ... after 19 periods went out, and the status names it" grep -Eq \
    "^gridlaunch-ui: audio: stream [A-Z]+, 9728 frames written, 1 write errors \(last: Input/output error\), hw_ptr [0-9]+$" \
    "$WORK/fatal.log"
check "faults: ... in that order" in_order "$WORK/fatal.log" "audio: write failed" "audio: stream "
check "faults: ... and audio still closes" grep -q "audio: closing after 9728 frames, 1 write errors" "$WORK/fatal.log"

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
