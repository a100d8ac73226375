# Shared by the audio scenarios (sourced after lib.sh): the codec stand-in is card 0, id I2S,
# on snd-aloop; what the program plays on pcmC0D0p comes back on pcmC0D1c.
CARD=${RIG_I2S_CARD:-0}
PLAY=/dev/snd/pcmC${CARD}D0p
CAPTURE=/dev/snd/pcmC${CARD}D1c
# No DAPM widgets and no clock file: the codec state is unknown, so the program powers it up.
NO_SYS=$WORK/no-sys
NO_CLOCK=$WORK/no-clock

# ctl_field ELEMENT FIELD: a field (values, numid, count) of an element as rig-ctl reads it.
ctl_field() {
    rig-ctl read "$CARD" "$1" | sed -n "s/.* $2=\([^ ]*\).*/\1/p"
}

# watch_start NAME SECONDS [COUNT]: the card's value changes, as the kernel reports them, into
# WORK/NAME.events, in the background; returns once subscribed. It runs before the program in
# the scheduler's eyes (rig-ctl asks for it), so it reads each change before the next one comes.
watch_start() {
    rm -f "$WORK/$1.ready"
    if [ -n "$3" ]; then
        rig-ctl watch -r "$WORK/$1.ready" -n "$3" "$CARD" "$2" > "$WORK/$1.events" 2>&1 &
    else
        rig-ctl watch -r "$WORK/$1.ready" "$CARD" "$2" > "$WORK/$1.events" 2>&1 &
    fi
    WATCHER=$!
    started "$WATCHER"
    wait_file "$WORK/$1.ready" || echo "  rig-ctl watch never subscribed"
}

# events NAME ELEMENT: "T VALUES" for each change of the element seen by watch NAME.
events() {
    sed -n "s/^rig-ctl: event \([0-9.]*\) numid=[0-9]* name='$2' values=\(.*\)$/\1 \2/p" "$WORK/$1.events"
}

# The log lines of the audio and volume subsystems only.
audio_log() {
    grep -E '^gridlaunch-ui: (audio|volume): ' "$1"
}

# start_audio NAME ARGS...: the program on the storage tree with the codec's own paths.
start_audio() {
    name=$1
    shift
    start_program "$name" --sys "$NO_SYS" --codec-clock "$NO_CLOCK" "$@"
}

no_write_failed() {
    if grep -q "write failed" "$WORK/$1.log"; then
        fail "$2" "the log says 'write failed'"
    else
        pass "$2"
    fi
}

# in_order FILE TEXT...: each text stands on a line of the file after the line of the one before.
in_order() {
    file=$1
    shift
    from=0
    for text in "$@"; do
        at=$(awk -v from="$from" -v text="$text" 'NR > from && index($0, text) { print NR; exit }' "$file")
        [ -n "$at" ] || return 1
        from=$at
    done
}
