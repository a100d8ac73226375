# --volume-down and --volume-restore on the codec stand-in's real "Playback Volume": the ramp as
# the control device's event stream shows it, the state file, the values afterwards; a second
# lowering, a state file with two numbers, a missing state folder, a same-named second element,
# a single-channel element, and the menu's own 250 ms restore at its start.
. "$RIG_SCENARIOS/lib.sh"
. "$RIG_SCENARIOS/audio-lib.sh"

STATE=$WORK/state
numid=$(ctl_field "Playback Volume" numid)
expect "volume: the codec starts at 180,180" "$(ctl_field "Playback Volume" values)" 180,180

# ramp_check NAME FIRST LAST MIN_MS MAX_MS: the watched ramp has 40 changes of Playback Volume,
# the first and last with these values, spread over MIN_MS to MAX_MS between first and last.
ramp_check() {
    events "$1" "Playback Volume" > "$WORK/$1.ramp"
    n=$(wc -l < "$WORK/$1.ramp")
    expect "volume: $1: 40 writes in the event stream" "$n" 40
    expect "volume: $1: the first write" "$(head -n 1 "$WORK/$1.ramp" | cut -d' ' -f2)" "$2"
    expect "volume: $1: the last write" "$(tail -n 1 "$WORK/$1.ramp" | cut -d' ' -f2)" "$3"
    span=$(awk 'NR == 1 { first = $1 } { last = $1 } END { printf "%d", (last - first) * 1000 }' "$WORK/$1.ramp")
    if [ "$span" -ge "$4" ] && [ "$span" -le "$5" ]; then
        pass "volume: $1: the writes span $4-$5 ms"
    else
        fail "volume: $1: the writes span $4-$5 ms" "$span ms"
    fi
    cat "$WORK/$1.ramp" | tr '\n' ';'
    echo
}

# --- lowering: 40 steps over 200 ms, 176 first (180 - 4.5 toward zero), the old values saved
watch_start down 20 40
gridlaunch-ui --volume-down --state "$STATE" > "$WORK/down.out" 2> "$WORK/down.log"
expect "volume: --volume-down exits 0" "$?" 0
wait_exit "$WATCHER"
cat "$WORK/down.events"
ramp_check down 176,176 0,0 150 800
expect "volume: the state file holds the numid and the old values" "$(cat "$STATE/volume")" "$numid 180 180"
expect "volume: lowering logs one line" "$(cat "$WORK/down.log")" "gridlaunch-ui: volume: codec lowered from 180,180 to 0"
expect "volume: the codec is at 0,0" "$(ctl_field "Playback Volume" values)" 0,0
expect "volume: nothing on standard output" "$(cat "$WORK/down.out")" ""
expect "volume: no temporary file is left beside the state file" "$(ls -A "$STATE")" volume

# --- a second lowering changes nothing, the saved values stay
gridlaunch-ui --volume-down --state "$STATE" 2> "$WORK/again.log"
expect "volume: a second --volume-down exits 0" "$?" 0
expect "volume: ... saying so" "$(cat "$WORK/again.log")" "gridlaunch-ui: volume: already lowered"
expect "volume: ... keeping the first values" "$(cat "$STATE/volume")" "$numid 180 180"

# --- the codec refusing the writes: the saved values stay for the next try
rig-fault 0xC4C85513:EPERM -- gridlaunch-ui --volume-restore --state "$STATE" 2> "$WORK/refused.log"
expect "volume: a restore the codec refuses exits 1" "$?" 1
expect "volume: ... saying it cannot restore" "$(grep -c '^gridlaunch-ui: volume: cannot restore$' "$WORK/refused.log")" 1
expect "volume: ... keeping the saved values" "$(cat "$STATE/volume")" "$numid 180 180"
expect "volume: ... and the codec where it was" "$(ctl_field "Playback Volume" values)" 0,0

# --- restoring at once: one write
watch_start restore 20 1
gridlaunch-ui --volume-restore --state "$STATE" 2> "$WORK/restore.log"
expect "volume: --volume-restore exits 0" "$?" 0
wait_exit "$WATCHER"
expect "volume: restoring writes the saved values once" "$(events restore "Playback Volume" | cut -d' ' -f2)" 180,180
expect "volume: restoring logs one line" "$(cat "$WORK/restore.log")" "gridlaunch-ui: volume: codec back to 180,180"
expect "volume: the codec is back at 180,180" "$(ctl_field "Playback Volume" values)" 180,180
check "volume: the state file is gone" test ! -e "$STATE/volume"
gridlaunch-ui --volume-restore --state "$STATE" 2> "$WORK/nothing.log"
expect "volume: --volume-restore with nothing saved exits 0" "$?" 0
expect "volume: ... and logs nothing" "$(cat "$WORK/nothing.log")" ""

# --- a state file with two numbers: not restored, kept
printf '%s 90\n' "$numid" > "$STATE/volume"
rig-ctl write "$CARD" "Playback Volume" 10 20 > /dev/null
gridlaunch-ui --volume-restore --state "$STATE" 2> "$WORK/two.log"
expect "volume: a state file with two numbers exits 1" "$?" 1
expect "volume: ... saying it cannot restore" "$(cat "$WORK/two.log")" "gridlaunch-ui: volume: cannot restore"
expect "volume: ... keeping the file" "$(cat "$STATE/volume")" "$numid 90"
expect "volume: ... leaving the codec alone" "$(ctl_field "Playback Volume" values)" 10,20
rm -f "$STATE/volume"
rig-ctl write "$CARD" "Playback Volume" 180 180 > /dev/null

# --- no state folder: not lowered
gridlaunch-ui --volume-down --state "$WORK/missing" 2> "$WORK/missing.log"
expect "volume: --volume-down without the state folder exits 1" "$?" 1
expect "volume: ... saying why" "$(cat "$WORK/missing.log")" \
    "gridlaunch-ui: volume: cannot write $WORK/missing/volume: No such file or directory, not lowered"
expect "volume: ... leaving the codec alone" "$(ctl_field "Playback Volume" values)" 180,180
check "volume: ... creating no folder" test ! -e "$WORK/missing"

# --- the menu restores a lowered volume at its start, over 250 ms
gridlaunch-ui --volume-down --state "$STATE" 2> /dev/null
# The speaker switch changes too while the menu runs: the watch counts time, not changes.
watch_start menu 8
start_audio menu --timeout 2 --last alpha
wait_exit "$WATCHER" 30
finish_program menu
expect "volume: the menu after --volume-down starts its entry" "$RESULT" alpha
ramp_check menu 4,4 180,180 190 1000
expect "volume: the menu logs the restore once" "$(grep -c 'volume: codec back to 180,180' "$WORK/menu.log")" 1
check "volume: ... after audio start-up" in_order "$WORK/menu.log" "audio: $PLAY, 44100 Hz" "volume: codec back to"
check "volume: the menu removes the state file" test ! -e "$STATE/volume"
expect "volume: the codec is back at 180,180 after the menu" "$(ctl_field "Playback Volume" values)" 180,180

# --- a second element of the same name, listed after the first: the first one wins
rig-ctl add "$CARD" card "Playback Volume" int 1 0 255 > "$WORK/second.added"
second=$(sed -n "s/.*numid=\([0-9]*\).*/\1/p" "$WORK/second.added")
rig-ctl write "$CARD" "numid=$second" 7 > /dev/null
gridlaunch-ui --volume-down --state "$STATE" 2> "$WORK/first.log"
expect "volume: with two same-named elements the first listed is lowered" "$(cat "$STATE/volume")" "$numid 180 180"
rig-ctl read "$CARD" "numid=$second" | grep -q "values=7$"
expect "volume: ... and the second one is left alone" "$?" 0
gridlaunch-ui --volume-restore --state "$STATE" 2> /dev/null
rig-ctl remove "$CARD" "numid=$second" > /dev/null

# --- a single-channel element: saved with 0 as its right value, only its value written back
rig-ctl remove "$CARD" "Playback Volume" > /dev/null
rig-ctl add "$CARD" mixer "Playback Volume" int 1 0 255 > /dev/null
rig-ctl write "$CARD" "Playback Volume" 200 > /dev/null
mono=$(ctl_field "Playback Volume" numid)
watch_start mono 20 40
gridlaunch-ui --volume-down --state "$STATE" 2> "$WORK/mono.log"
expect "volume: a single-channel element is lowered (exit 0)" "$?" 0
wait_exit "$WATCHER"
ramp_check mono 195 0 150 800
expect "volume: ... saved with 0 on the right" "$(cat "$STATE/volume")" "$mono 200 0"
expect "volume: ... logged with 0 on the right" "$(cat "$WORK/mono.log")" "gridlaunch-ui: volume: codec lowered from 200,0 to 0"
gridlaunch-ui --volume-restore --state "$STATE" 2> "$WORK/mono-back.log"
expect "volume: ... and restored to 200" "$(ctl_field "Playback Volume" values)" 200
expect "volume: ... logged" "$(cat "$WORK/mono-back.log")" "gridlaunch-ui: volume: codec back to 200,0"

# The rig's own stereo element again, for the scenarios after this one.
rig-ctl remove "$CARD" "Playback Volume" > /dev/null
rig-ctl add "$CARD" mixer "Playback Volume" int 2 0 255 > /dev/null
rig-ctl write "$CARD" "Playback Volume" 180 180 > /dev/null

[ "$failures" = 0 ] || for f in "$WORK"/*.log "$WORK"/*.events; do show "$f"; done
scenario_end
