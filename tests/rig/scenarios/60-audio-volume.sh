# --volume-down and --volume-restore on the codec stand-in's real "Playback Volume": the ramp as
# the control device's event stream shows it, the state file, the values afterwards; a second
# lowering, a state file with two numbers, a missing state folder, a same-named second element,
# a single-channel element, and the menu's own 250 ms restore at its start.
. "$RIG_SCENARIOS/lib.sh"
. "$RIG_SCENARIOS/audio-lib.sh"

STATE=$WORK/state
numid=$(ctl_field "Playback Volume" numid)
expect "volume: the codec starts at 180,180" "$(ctl_field "Playback Volume" values)" 180,180

# The 40 steps of each ramp: from + (to - from) x i / 40, truncated toward zero.
DOWN_180="176,176 171,171 167,167 162,162 158,158 153,153 149,149 144,144 140,140 135,135 131,131 126,126 122,122
117,117 113,113 108,108 104,104 99,99 95,95 90,90 86,86 81,81 77,77 72,72 68,68 63,63 59,59 54,54 50,50 45,45 41,41
36,36 32,32 27,27 23,23 18,18 14,14 9,9 5,5 0,0"
UP_180="4,4 9,9 13,13 18,18 22,22 27,27 31,31 36,36 40,40 45,45 49,49 54,54 58,58 63,63 67,67 72,72 76,76 81,81 85,85
90,90 94,94 99,99 103,103 108,108 112,112 117,117 121,121 126,126 130,130 135,135 139,139 144,144 148,148 153,153
157,157 162,162 166,166 171,171 175,175 180,180"
DOWN_200="195 190 185 180 175 170 165 160 155 150 145 140 135 130 125 120 115 110 105 100 95 90 85 80 75 70 65 60 55
50 45 40 35 30 25 20 15 10 5 0"

# ramp_check NAME STEPS MIN_MS MAX_MS: the Playback Volume changes that watch NAME saw are the 40
# STEPS in order, ending on the last, spread over MIN_MS to MAX_MS from the first to the last.
# The kernel merges a change into one of the same element still queued for the reader; the
# watch reads each at once (real-time, beside the writer), but a host under load can still
# stall the guest between two steps, so up to 4 steps may arrive merged into the next one.
ramp_check() {
    events "$1" "Playback Volume" > "$WORK/$1.ramp"
    verdict=$(echo "$2" | awk -v seen="$(cut -d' ' -f2 "$WORK/$1.ramp" | tr '\n' ' ')" '
        { for (i = 1; i <= NF; i++) want[++n] = $i }
        END {
            k = split(seen, got, " "); j = 1
            for (i = 1; i <= k; i++) {
                while (j <= n && want[j] != got[i]) j++
                if (j > n) { print "change " i " (" got[i] ") is not the next step"; exit }
                j++
            }
            if (k < n - 4) print "only " k " changes"
            else if (got[k] != want[n]) print "the last change is " got[k]
            else print "ok"
        }')
    expect "volume: $1: the 40 steps of the ramp in the event stream, in order" "$verdict" ok
    echo "  $1: $(wc -l < "$WORK/$1.ramp") of the 40 steps seen apart"
    span=$(awk 'NR == 1 { first = $1 } { last = $1 } END { printf "%d", (last - first) * 1000 }' "$WORK/$1.ramp")
    if [ "$span" -ge "$3" ] && [ "$span" -le "$4" ]; then
        pass "volume: $1: the writes span $3-$4 ms"
    else
        fail "volume: $1: the writes span $3-$4 ms" "$span ms"
    fi
}

# Everything here runs on CPU 0 with the watch, which reads each change before the next write.
taskset -p 1 $$ > /dev/null

# --- lowering: 40 steps over 200 ms, 176 first (180 - 4.5 toward zero), the old values saved
watch_start down 5 40
gridlaunch-ui --volume-down --state "$STATE" > "$WORK/down.out" 2> "$WORK/down.log"
expect "volume: --volume-down exits 0" "$?" 0
wait_exit "$WATCHER"
cat "$WORK/down.events"
ramp_check down "$DOWN_180" 150 800
expect "volume: the state file holds the numid and the old values" "$(cat "$STATE/volume")" "$numid 180 180"
expect "volume: lowering logs one line" "$(cat "$WORK/down.log")" "gridlaunch-ui: volume: codec lowered from 180,180 to 0"
expect "volume: the codec is at 0,0" "$(ctl_field "Playback Volume" values)" 0,0
expect "volume: nothing on standard output" "$(cat "$WORK/down.out")" ""
expect "volume: no temporary file is left beside the state file" "$(ls -A "$STATE")" volume

# --- a state file name that is a dangling link: the link is replaced, nothing written through it
gridlaunch-ui --volume-restore --state "$STATE" 2> /dev/null
ln -s "$WORK/elsewhere" "$STATE/volume"
gridlaunch-ui --volume-down --state "$STATE" 2> /dev/null
expect "volume: lowering over a dangling link exits 0" "$?" 0
check "volume: ... writes nothing through the link" test ! -e "$WORK/elsewhere"
check "volume: ... and leaves a regular state file" test -f "$STATE/volume" -a ! -L "$STATE/volume"
expect "volume: ... holding the old values" "$(cat "$STATE/volume")" "$numid 180 180"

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
watch_start restore 5 1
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
ramp_check menu "$UP_180" 190 1000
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
watch_start mono 5 40
gridlaunch-ui --volume-down --state "$STATE" 2> "$WORK/mono.log"
expect "volume: a single-channel element is lowered (exit 0)" "$?" 0
wait_exit "$WATCHER"
ramp_check mono "$DOWN_200" 150 800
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
