# Shared by the rig's scenarios (busybox sh, sourced): checks, waiting, the program under test
# and a storage tree. A scenario prints "PASS what" or "FAIL what: why" per check, anything
# else it prints is detail for a failure, and it ends with scenario_end.

# Upper bound of every wait: the emulated CPU is slow, but nothing here should take that long.
WAIT=${RIG_WAIT:-30}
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

# Whether a process is still running (an exited child that was not waited for yet counts as gone).
running() {
    [ -r "/proc/$1/stat" ] || return 1
    state=$(sed 's/.*) //' "/proc/$1/stat" 2> /dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# wait_exit PID [SECONDS]: waits for a background child, killing it after SECONDS; sets STATUS
# to its exit status (137 when it had to be killed).
wait_exit() {
    n=0
    limit=$(( ${2:-$WAIT} * 10 ))
    while running "$1" && [ $n -lt $limit ]; do
        sleep 0.1
        n=$((n + 1))
    done
    running "$1" && kill -9 "$1" 2> /dev/null
    wait "$1"
    STATUS=$?
    [ $n -lt $limit ]
}

# The program is in its poll wait, so it has opened its devices and reads what comes in.
POLL_CALLS=" 7 271 "  # poll, ppoll on x86_64
[ "$(uname -m)" = aarch64 ] && POLL_CALLS=" 73 "  # ppoll
wait_polling() {
    n=0
    while [ $n -lt $((WAIT * 20)) ]; do
        running "$1" || return 1
        call=$(cut -d' ' -f1 "/proc/$1/syscall" 2> /dev/null)
        case $POLL_CALLS in *" $call "*) return 0 ;; esac
        sleep 0.05
        n=$((n + 1))
    done
    return 1
}

# wait_for FILE TEXT [SECONDS]: the file holds the text.
wait_for() {
    n=0
    while ! grep -qF -- "$2" "$1" 2> /dev/null; do
        [ $n -ge $(( ${3:-$WAIT} * 10 )) ] && return 1
        sleep 0.1
        n=$((n + 1))
    done
}

# wait_file FILE [SECONDS]: the file exists.
wait_file() {
    n=0
    while [ ! -e "$1" ]; do
        [ $n -ge $(( ${2:-$WAIT} * 10 )) ] && return 1
        sleep 0.1
        n=$((n + 1))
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
