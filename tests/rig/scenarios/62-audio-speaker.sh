# The built-in speaker as the control device's event stream shows it: held off while a codec in
# an unknown state powers up, on 1.1 s later, off while "Headphones Jack" or "Line Out Jack" is
# set, and put back when the menu ends, with one line; a joined codec with headphones plugged
# switches it off at once, without a hold.
. "$RIG_SCENARIOS/lib.sh"
. "$RIG_SCENARIOS/audio-lib.sh"

# On CPU 0 with the watch, which then reads each change before the next one (see rig-ctl).
taskset -p 1 $$ > /dev/null

jack() { rig-ctl write "$CARD" "$1 Jack" "$2" > /dev/null; }
speaker_lines() { grep -c "audio: speaker $1" "$WORK/$2.log"; }

rig-ctl write "$CARD" "Builtin Speaker Switch" 1 > /dev/null
jack Headphones 0
jack "Line Out" 0

# --- powering up, then following the jacks
watch_start follow 60
start_audio follow --timeout 60 --last alpha
check "speaker: held off at start" wait_for "$WORK/follow.log" "audio: speaker off (held while the codec powers up)"
check "speaker: on once the hold is over" wait_for "$WORK/follow.log" "audio: speaker on (no headphones or line out)"
jack Headphones 1
check "speaker: off with headphones plugged" wait_for "$WORK/follow.log" "audio: speaker off (headphones or line out plugged)"
jack "Line Out" 1
sleep 1
jack Headphones 0
sleep 1
expect "speaker: stays off while line out is still plugged" "$(speaker_lines off follow)" 2
jack "Line Out" 0
until_limit "$WAIT"
while [ "$(speaker_lines on follow)" -lt 2 ] && before_limit; do sleep 0.1; done
expect "speaker: on again with nothing plugged" "$(speaker_lines on follow)" 2
jack Headphones 1
until_limit "$WAIT"
while [ "$(speaker_lines off follow)" -lt 3 ] && before_limit; do sleep 0.1; done
rig-midi send "$RIG_PEER" 90 6f 7f
finish_program follow
expect "speaker: the menu ends with the pushed entry" "$RESULT" alpha
sleep 0.5
kill "$WATCHER" 2> /dev/null
wait "$WATCHER" 2> /dev/null
cat "$WORK/follow.events"
events follow "Builtin Speaker Switch" > "$WORK/follow.speaker"
expect "speaker: the switch went off, on, off, on, off and back on" "$(cut -d' ' -f2 "$WORK/follow.speaker" | tr '\n' ' ')" \
    "0 1 0 1 0 1 "
expect "speaker: the switch is put back with one line" "$(grep -c 'audio: speaker back' "$WORK/follow.log")" 1
check "speaker: ... saying on" grep -qx "gridlaunch-ui: audio: speaker back on" "$WORK/follow.log"
expect "speaker: the switch is on again" "$(ctl_field "Builtin Speaker Switch" values)" 1
held=$(awk 'NR == 1 { off = $1 } NR == 2 { printf "%d", ($1 - off) * 1000 }' "$WORK/follow.speaker")
if [ "$held" -ge 1100 ] && [ "$held" -le 2500 ]; then
    pass "speaker: held off 1.1 s and more, not much more ($held ms)"
else
    fail "speaker: held off 1.1 s and more, not much more" "$held ms"
fi
# Each speaker change follows the jack change before it within a few checks (0.3 s apart).
late=$(awk -v card="$CARD" '
    / name=.(Headphones|Line Out) Jack. / { jack = $3 + 0 }
    / name=.Builtin Speaker Switch. / { n++; if (n >= 3 && n <= 5 && $3 - jack > 1.5) printf "%s ", $3 - jack }
' "$WORK/follow.events")
expect "speaker: each change follows its jack within 1.5 s" "$late" ""
jack Headphones 0

# --- a joined codec: no hold, headphones found at the first check
JOIN_SYS=$WORK/join-sys
mkdir -p "$JOIN_SYS/class/sound/card$CARD/device/codec"
echo "PM State: Standby" > "$JOIN_SYS/class/sound/card$CARD/device/codec/dapm_widget"
echo 22579200 > "$WORK/clk_rate"
jack Headphones 1
watch_start join 30
start_program join --timeout 3 --last alpha --sys "$JOIN_SYS" --codec-clock "$WORK/clk_rate"
finish_program join
sleep 0.3
kill "$WATCHER" 2> /dev/null
wait "$WATCHER" 2> /dev/null
check "speaker: the codec in standby is joined at 44100 Hz" grep -qx "gridlaunch-ui: audio: codec on at 44100 Hz, joining it" "$WORK/join.log"
expect "speaker: a joined codec with headphones switches the speaker off at once, then back" \
    "$(audio_log "$WORK/join.log" | grep 'audio: speaker')" \
    "gridlaunch-ui: audio: speaker off (headphones or line out plugged)
gridlaunch-ui: audio: speaker back on"
expect "speaker: ... two writes in the event stream" "$(events join "Builtin Speaker Switch" | cut -d' ' -f2 | tr '\n' ' ')" "0 1 "
jack Headphones 0

# --- a steady speaker is never written: nothing plugged, already on
watch_start steady 30
start_program steady --timeout 2 --last alpha --sys "$JOIN_SYS" --codec-clock "$WORK/clk_rate"
finish_program steady
sleep 0.3
kill "$WATCHER" 2> /dev/null
wait "$WATCHER" 2> /dev/null
expect "speaker: a joined codec with nothing plugged never writes the switch" \
    "$(events steady "Builtin Speaker Switch")" ""
expect "speaker: ... and logs nothing about it" "$(grep -c 'audio: speaker' "$WORK/steady.log")" 0

[ "$failures" = 0 ] || for f in "$WORK"/*.log "$WORK"/*.events; do show "$f"; done
scenario_end
