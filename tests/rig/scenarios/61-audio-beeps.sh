# The countdown's beeps as the codec stand-in plays them: each run is captured on the loopback's
# capture side into $RIG_RESULTS/beeps/NAME.raw (stereo S32_LE) for the host to analyse (tones,
# levels, fades, spacing, silence); here only the program's own account of the stream is checked.
# Runs: the knob unknown, at 127 and at 0 (a Main Volume message through the surface cable),
# --beep 50, and a running codec joined at 48000 Hz (DAPM "On", clock 512 x 48000).
# Each run takes about 10 s, and a spoilt one is done again, up to five runs:
# time limit: 480 s
. "$RIG_SCENARIOS/lib.sh"
. "$RIG_SCENARIOS/audio-lib.sh"

OUT=$RIG_RESULTS/beeps
mkdir -p "$OUT"
rm -f "$OUT"/*
JOIN_SYS=$WORK/join-sys
mkdir -p "$JOIN_SYS/class/sound/card$CARD/device/codec"
printf 'Lineout: On  in 1 out 0 - R0 C0\nPM State: Off\nPM State: On\n' \
    > "$JOIN_SYS/class/sound/card$CARD/device/codec/dapm_widget"
echo 24576000 > "$WORK/clk_rate"

# capture_run NAME RATE KNOB ARGS...: a 6 s countdown captured for 9 s; KNOB is sent as the Main
# Volume position once the program polls, "-" sends nothing.
capture_run() {
    name=$1 rate=$2 knob=$3
    shift 3
    # Periods of 4096 frames, a buffer of about 0.37 s: the capture outlasts a stalled guest.
    rig-capture -r "$rate" -p 4096 -t 40 "$CAPTURE" $((rate * 9)) "$OUT/$name.raw" > "$WORK/$name.capture" 2>&1 &
    capture=$!
    started $capture
    sleep 0.5
    start_program "$name" --timeout 6 --last alpha "$@"
    if [ "$knob" != - ]; then
        wait_polling "$PROGRAM" || echo "  $name: the program never waited for input"
        rig-midi send "$RIG_PEER" b0 13 "$knob"
    fi
    finish_program "$name"
    wait_exit $capture 40 || echo "  $name: the capture did not end"
    cat "$WORK/$name.capture"
}

# A run measures the program only when the loopback captured every frame it played: the
# emulated CPU, on a busy host, can stall the capture past its buffer (an overrun: frames lost)
# or the program's feeding thread past its 46 ms buffer (an underrun: counted and recovered by
# the program, but the capture holds the gap). Such a run is done again, up to BEEP_RUNS runs in
# all; each spoilt run's logs are kept beside the capture as NAME-runN.log and NAME-runN.capture.
BEEP_RUNS=5

# spoilt NAME: why the last run of NAME is no measurement, or nothing when it is one. Write
# errors with no "write failed" line are underruns; a run that failed otherwise is the program's
# own and is judged as it is.
spoilt() {
    why=
    if grep -q "audio: closing after [0-9]* frames, [1-9][0-9]* write errors" "$WORK/$1.log" &&
        ! grep -q "write failed" "$WORK/$1.log"; then
        why="the stream underran"
    fi
    if grep -q ", [1-9][0-9]* overruns) from " "$WORK/$1.capture"; then
        why="${why:+$why, }the capture overran"
    fi
    echo "$why"
}

# beeps NAME RATE KNOB ARGS...: captured until a run is clean, then checked. When no run is
# clean the scenario fails and the host is told not to analyse the capture (NAME.spoilt).
beeps() {
    name=$1
    run=1
    while :; do
        capture_run "$@"
        why=$(spoilt "$name")
        [ -z "$why" ] && break
        echo "  $name: run $run of $BEEP_RUNS is no measurement: $why"
        cp "$WORK/$name.log" "$OUT/$name-run$run.log"
        cp "$WORK/$name.capture" "$OUT/$name-run$run.capture"
        [ "$run" -ge "$BEEP_RUNS" ] && break
        run=$((run + 1))
    done
    if [ -z "$why" ]; then
        pass "beeps $name: a run without overruns or underruns to analyse ($run of at most $BEEP_RUNS runs)"
    else
        fail "beeps $name: a run without overruns or underruns to analyse" "every one of $BEEP_RUNS runs was spoilt, the last: $why"
        echo "every one of $BEEP_RUNS runs was spoilt, the last: $why" > "$OUT/$name.spoilt"
        rm -f "$OUT/$name.raw"
    fi
    rate=$2
    echo "$rate" > "$OUT/$name.rate"
    cp "$WORK/$name.log" "$OUT/$name.log"
    expect "beeps $name: the countdown starts its entry" "$RESULT" alpha
    check "beeps $name: the loopback captured the whole run" grep -q "recorded $((rate * 9)) frames" "$WORK/$name.capture"
    check "beeps $name: the stream is opened at $rate Hz" grep -qx "gridlaunch-ui: audio: $PLAY, $rate Hz, beep volume ${BEEP:-100}" "$WORK/$name.log"
    # An underrun, counted and recovered, is the only error a run may have; the run analysed had
    # none, but a run that never came clean is checked too.
    check "beeps $name: the first beep reports a running stream" grep -Eq \
        "^gridlaunch-ui: audio: stream RUNNING, [0-9]+ frames written, (0 write errors \(last: none\)|[0-9]+ write errors \(last: Broken pipe\)), hw_ptr [0-9]+$" \
        "$WORK/$name.log"
    expect "beeps $name: the status is reported once" "$(grep -c 'audio: stream ' "$WORK/$name.log")" 1
    check "beeps $name: audio closes before the entry starts" in_order "$WORK/$name.log" \
        "audio: stream RUNNING" "audio: closing after" "selected: alpha"
    no_write_failed "$name" "beeps $name: closing ends the feeding thread without a write error"
}

beeps unknown 44100 - --sys "$NO_SYS" --codec-clock "$NO_CLOCK"
expect "beeps unknown: the knob is unknown" "$(grep -c 'audio: Main Volume knob -1/127$' "$WORK/unknown.log")" 1
check "beeps unknown: a codec in an unknown state is powered up" \
    grep -q "audio: codec state unknown, powering it up at 44100 Hz with the speaker held off" "$WORK/unknown.log"

beeps knob127 44100 7f --sys "$NO_SYS" --codec-clock "$NO_CLOCK"
expect "beeps knob127: the knob position came" "$(grep -c 'audio: Main Volume knob 127/127$' "$WORK/knob127.log")" 1

beeps knob0 44100 00 --sys "$NO_SYS" --codec-clock "$NO_CLOCK"
expect "beeps knob0: the knob position came" "$(grep -c 'audio: Main Volume knob 0/127$' "$WORK/knob0.log")" 1

BEEP=50
beeps beep50 44100 - --beep 50 --sys "$NO_SYS" --codec-clock "$NO_CLOCK"
BEEP=100

beeps join48000 48000 - --sys "$JOIN_SYS" --codec-clock "$WORK/clk_rate"
check "beeps join48000: the running codec is joined at its rate" \
    grep -qx "gridlaunch-ui: audio: codec on at 48000 Hz, joining it" "$WORK/join48000.log"
expect "beeps join48000: a joined codec's speaker is left alone" "$(grep -c 'audio: speaker' "$WORK/join48000.log")" 0

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
