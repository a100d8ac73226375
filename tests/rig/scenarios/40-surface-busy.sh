# --surface-busy against the real card list and device nodes: it names a process that holds
# the surface's raw MIDI node (also through another node of the same device), answers 1 when
# none does, and 2 when the card or its nodes are missing.
. "$RIG_SCENARIOS/lib.sh"

probe() { # NAME ARGS...: runs the probe; OUT and STATUS
    name=$1
    shift
    timeout -s KILL "$WAIT" gridlaunch-ui --surface-busy "$@" > "$WORK/$name.out" 2> "$WORK/$name.log"
    STATUS=$?
    OUT=$(cat "$WORK/$name.out")
}

hold() { # NODE: a rig-midi process keeps the node open; HOLDER is its process id
    rig-midi recv "$1" $((WAIT * 2)) > /dev/null &
    HOLDER=$!
    started $HOLDER
    until_limit "$WAIT"
    while before_limit; do
        for fd in /proc/$HOLDER/fd/*; do
            [ "$(readlink "$fd")" = "$1" ] && return 0
        done
        sleep 0.1
    done
    echo "  rig-midi never opened $1"
}

release() {
    kill -9 "$HOLDER" 2> /dev/null
    wait "$HOLDER" 2> /dev/null
}

hold "$RIG_SURFACE"
probe held
expect "surface-busy: a process holding $RIG_SURFACE is named" "$STATUS $OUT" "0 $HOLDER rig-midi"
release

# The same device under another name: only device numbers count.
major_minor=$(stat -L -c '%t %T' "$RIG_SURFACE")
mknod "$WORK/surface-alias" c $((0x${major_minor% *})) $((0x${major_minor#* }))
hold "$WORK/surface-alias"
probe alias
expect "surface-busy: a holder through another node of the same device is named" "$STATUS $OUT" "0 $HOLDER rig-midi"
release

probe free
expect "surface-busy: nobody holds the port" "$STATUS $OUT" "1 "

grep -v '\[Surface' /proc/asound/cards > "$WORK/cards"
probe no-card --cards "$WORK/cards"
expect "surface-busy: no surface card in the card list" "$STATUS $OUT" "2 "

mkdir -p "$WORK/no-nodes"
probe no-nodes --snd "$WORK/no-nodes"
expect "surface-busy: no raw MIDI node of the surface card" "$STATUS $OUT" "2 "

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
