# Shared by the rig's scenarios (busybox sh, sourced): checks, waiting, the program under test
# and a storage tree. A scenario prints "PASS what" or "FAIL what: why" per check, anything
# else it prints is detail for a failure, and it ends with scenario_end.

# Upper bound of every wait: the emulated CPU is slow, but nothing here should take that long.
WAIT=${RIG_WAIT:-20}
WORK=$(mktemp -d /tmp/scenario.XXXXXX)
FRAME_BYTES=307200
failures=0
background=""

pass() { echo "PASS $1"; }

fail() {
    echo "FAIL $1: $2"
    failures=$((failures + 1))
}

# check WHAT COMMAND...: passes when the command succeeds.
check() {
    what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what" "'$*' failed"; fi
}

# expect WHAT GOT WANTED
expect() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "got '$2', wanted '$3'"; fi
}

# Shows a file as indented detail.
show() {
    echo "  ---- $1"
    sed 's/^/  | /' "$1" 2> /dev/null
}

started() { background="$background $1"; }

scenario_end() {
    for pid in $background; do kill -9 "$pid" 2> /dev/null; done
    [ "$failures" = 0 ]
    exit
}

# Seconds since boot, whole, in CLOCK; shell built-ins only, so polling loops stay cheap on the
# emulated CPU and their time limits are real time.
clock() {
    read -r CLOCK _ < /proc/uptime
    CLOCK=${CLOCK%.*}
}

# until_limit SECONDS: starts a time limit; before_limit is true until it has passed.
until_limit() {
    clock
    LIMIT=$((CLOCK + $1))
}
before_limit() {
    clock
    [ "$CLOCK" -lt "$LIMIT" ]
}

# Whether a process is still running (an exited child that was not waited for yet counts as gone).
running() {
    stat=
    read -r stat 2> /dev/null < "/proc/$1/stat" || return 1
    stat=${stat##*) }
    [ -n "$stat" ] && [ "${stat%% *}" != Z ]
}

# wait_exit PID [SECONDS]: waits for a background child, killing it after SECONDS; sets STATUS
# to its exit status (137 when it had to be killed).
wait_exit() {
    until_limit "${2:-$WAIT}"
    while running "$1" && before_limit; do sleep 0.1; done
    gone=0
    running "$1" || gone=1
    [ $gone = 1 ] || kill -9 "$1" 2> /dev/null
    wait "$1"
    STATUS=$?
    [ $gone = 1 ]
}

# The program is in its poll wait, so it has opened its devices and reads what comes in.
POLL_CALLS=" 7 271 "  # poll, ppoll on x86_64
[ "$(uname -m)" = aarch64 ] && POLL_CALLS=" 73 "  # ppoll
wait_polling() {
    until_limit "$WAIT"
    while running "$1" && before_limit; do
        call=
        read -r call _ 2> /dev/null < "/proc/$1/syscall"
        case $POLL_CALLS in *" $call "*) return 0 ;; esac
        sleep 0.05
    done
    return 1
}

# wait_for FILE TEXT [SECONDS]: the file holds the text.
wait_for() {
    until_limit "${3:-$WAIT}"
    until grep -qF -- "$2" "$1" 2> /dev/null; do
        before_limit || return 1
        sleep 0.1
    done
}

# wait_file FILE [SECONDS]: the file exists.
wait_file() {
    until_limit "${2:-$WAIT}"
    until [ -e "$1" ]; do
        before_limit || return 1
        sleep 0.1
    done
}

# A storage root with the stock entry and two OS folders: the menu lists stock, alpha, beta.
make_storage() {
    mkdir -p "$1/gridlaunch" "$1/mods/alpha" "$1/mods/beta"
    for os in alpha beta; do
        printf '#!/bin/sh\necho starting %s\n' "$os" > "$1/mods/$os/autorun.sh"
    done
}
STORAGE=$WORK/storage
make_storage "$STORAGE"
mkdir -p "$WORK/state"

# start_program NAME ARGS...: gridlaunch-ui in the background on the storage tree, without a
# splash; its output in WORK/NAME.out and WORK/NAME.log, its process id in PROGRAM. LAUNCH, when
# set, comes before the program on its command line (rig-fault ... --); every launcher in the
# chain execs the next, so PROGRAM is the program's own process id.
start_program() {
    name=$1
    shift
    timeout -s KILL $((WAIT * 4)) $LAUNCH gridlaunch-ui --autorun "$STORAGE" --splash off --stock-bin /nonexistent \
        --state "$WORK/state" "$@" > "$WORK/$name.out" 2> "$WORK/$name.log" &
    PROGRAM=$!
    started "$PROGRAM"
}

# finish_program NAME: waits for the program to end; RESULT is its standard output (one line).
finish_program() {
    wait_exit "$PROGRAM" || echo "  $1: the program did not end within $WAIT s; killed"
    RESULT=$(cat "$WORK/$1.out")
    [ "$STATUS" = 0 ] || echo "  $1: the program exited with status $STATUS"
}

# The sample storage's splash picture, for --splash dark.
cp "$RIG_SCENARIOS/splash-dark.png" "$STORAGE/gridlaunch/splash-dark.png" 2> /dev/null

# The program's own frame for ARGS..., written to a regular file: what the canvas holds once the
# menu waits. settled_file NAME ARGS... leaves it in WORK/NAME.frame.
settled_file() {
    name=$1
    shift
    : > "$WORK/$name.ref"
    start_program "$name" --fb "$WORK/$name.ref" "$@"
    wait_polling "$PROGRAM" || echo "  $name: the program never waited for input (writing to a file)"
    settled_copy "$WORK/$name.frame" head -c $FRAME_BYTES "$WORK/$name.ref" || echo "  $name: the frame file kept changing"
    kill "$PROGRAM" 2> /dev/null
    wait_exit "$PROGRAM"
}

# settled_copy OUT COMMAND...: runs COMMAND (which writes a picture on standard output) until two
# runs a second apart agree, leaving the last in OUT (the menu may redraw once early on).
settled_copy() {
    out=$1
    shift
    "$@" > "$out" 2> /dev/null
    until_limit "$WAIT"
    while before_limit; do
        sleep 1
        "$@" > "$out.again" 2> /dev/null
        cmp -s "$out" "$out.again" && return 0
        mv "$out.again" "$out"
    done
    return 1
}

# same_bytes WHAT GOT WANTED: the two files are equal and WANTED is a whole frame.
same_bytes() {
    size=$(wc -c < "$3")
    if [ "$size" != $FRAME_BYTES ]; then
        fail "$1" "the reference has $size bytes, not $FRAME_BYTES"
    elif cmp -s "$2" "$3"; then
        pass "$1"
    else
        fail "$1" "$(cmp "$2" "$3" 2>&1 | head -n 1)"
    fi
}

# grab_stdout ARGS...: rig-grab's picture on standard output.
grab_stdout() {
    rig-grab "$@" "$WORK/grab.tmp" > /dev/null && cat "$WORK/grab.tmp"
}

# count_lines FILE TEXT: how many lines of FILE hold TEXT.
count_lines() {
    grep -cF -- "$2" "$1" 2> /dev/null
}
