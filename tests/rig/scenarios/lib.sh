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
# splash; its output in WORK/NAME.out and WORK/NAME.log, its process id in PROGRAM.
start_program() {
    name=$1
    shift
    timeout -s KILL $((WAIT * 4)) gridlaunch-ui --autorun "$STORAGE" --splash off --stock-bin /nonexistent \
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
