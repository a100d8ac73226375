#!/bin/sh
# Example boot script for gridlaunch-ui on the device. It stops the stock application, shows the
# menu, remembers the choice for the next boot and starts what was chosen. Whatever goes wrong
# (a menu that dies, an unexpected answer, a start script that cannot run or fails) ends in the
# stock firmware, so the device is never left without a user interface. Adapt the settings below
# to the firmware at hand, or set them in the environment; gridlaunch-ui itself never starts
# anything. Plain POSIX sh.

UI="${UI:-/usr/bin/gridlaunch-ui}"
STORAGE="${STORAGE:-/media/az01-internal}"  # root of the user storage: gridlaunch/ and mods/
STATE="${STATE:-/run/gridlaunch}"           # saved codec volume and boot.log
STOCK_APP="${STOCK_APP:-/usr/bin/MPC Sample}"
PKILL="${PKILL:-pkill}"
POWEROFF="${POWEROFF:-poweroff}"
SLEEP="${SLEEP:-sleep}"
LOG_FILE="$STATE/boot.log"
LOG_KEEP=262144  # bytes of boot.log kept from one boot to the next

NL='
'
CR=$(printf '\r')
# The C1 controls U+0080 to U+009F in UTF-8: the Linux console takes U+009B as an escape.
C1="$(printf '\302')[$(printf '\200')-$(printf '\237')]"

mkdir -p "$STATE"
# A command whose redirection fails is not run at all: a log that cannot be written must not keep
# the menu or an OS from starting.
true 2>/dev/null >>"$LOG_FILE" || LOG_FILE=/dev/null

# One line in boot.log; control characters, which could rewrite the console or split the line,
# are written as "?".
log() {
    printf 'boot: %s\n' "$(printf '%s' "$*" | LC_ALL=C tr '\000-\037\177' '?' | LC_ALL=C sed "s/$C1/?/g")" \
        >>"$LOG_FILE"
}

# boot.log keeps its last LOG_KEEP bytes or so, from the start of a line, once it grows past them.
trim_log() {
    [ -f "$LOG_FILE" ] || return 0
    size=$(wc -c <"$LOG_FILE") || return 0
    [ "$size" -gt "$LOG_KEEP" ] || return 0
    tail -c "$LOG_KEEP" "$LOG_FILE" | sed 1d >"$LOG_FILE.new" && mv -f "$LOG_FILE.new" "$LOG_FILE"
}

# "status N", with the signal when the shell reports a process killed by one (128 + N).
describe_status() {
    if [ "$1" -gt 128 ] && [ "$1" -le 192 ]; then
        printf 'status %d (signal %d)' "$1" $(($1 - 128))
    else
        printf 'status %d' "$1"
    fi
}

start_stock() {
    # Brings the volume back if the menu never got to do it (no-op when nothing was saved).
    "$UI" --volume-restore --state "$STATE" 2>>"$LOG_FILE"
    exec "$STOCK_APP"
}

# The process name pkill -x matches: the kernel keeps the first 15 bytes of the file name, and
# pkill takes a regular expression, so the name's special characters are escaped.
stock_process_pattern() {
    name=$(printf '%.15s' "${STOCK_APP##*/}")
    printf '%s\n' "$name" | sed 's/[][\\.*^$+?(){}|]/\\&/g'
}

# The last choice is read and saved by the program, which opens only a regular file that is no
# link, inside a gridlaunch folder that is no link, by descriptor: a FIFO or a link put there by
# anyone, even while the boot runs, can neither stop the boot nor send a write elsewhere. Status
# 2: the gridlaunch folder is a link, where nothing is saved either.
read_last_choice() {
    last=$("$UI" --read-choice --autorun "$STORAGE" 2>>"$LOG_FILE")
    case $? in
    0) ;;
    2) last="" && may_save=no ;;
    *) last="" ;;
    esac
}
may_save=yes
save_choice() {
    [ "$may_save" = yes ] && "$UI" --save-choice "$1" --autorun "$STORAGE" 2>>"$LOG_FILE"
}

# An answer names an OS folder only as the menu lists them: a plain name under mods/.
is_os_folder() {
    case $1 in
    "" | .* | _* | */* | stock | *[[:cntrl:]]*) return 1 ;;
    esac
    [ -d "$STORAGE/mods/$1" ]
}

# The interpreter that the #! line of the start script $1 names, as the kernel reads that line:
# the first word after "#!" is the interpreter (a relative one from the current folder), the rest
# of the line, blanks at both ends removed, its one argument. A CR at the end of the line, which
# the kernel would take as part of the name, is dropped. Sets interp (empty without a #! line)
# and interp_arg.
read_interpreter() {
    interp=""
    interp_arg=""
    # The x keeps the line end that command substitution would strip.
    line=$(dd if="$1" bs=256 count=1 2>/dev/null; echo x)
    line=${line%x}
    line=${line%%"$NL"*}
    case $line in
    '#!'*) line=${line#??} ;;
    *) return 0 ;;
    esac
    case $line in
    *"$CR")
        line=${line%"$CR"}
        log "$base/$1 has Windows line ends: its #! line is read without the CR"
        ;;
    esac
    line=${line#"${line%%[! 	]*}"}
    interp=${line%%[ 	]*}
    interp_arg=${line#"$interp"}
    interp_arg=${interp_arg#"${interp_arg%%[! 	]*}"}
    interp_arg=${interp_arg%"${interp_arg##*[! 	]}"}
    case $interp in
    "" | */*) ;;
    *) interp=./$interp ;;
    esac
}

trim_log

# Lower the volume first so stopping the stock application does not click through the speaker.
"$UI" --volume-down --state "$STATE" 2>>"$LOG_FILE"
"$PKILL" -x "$(stock_process_pattern)" 2>/dev/null

# Wait a few seconds for whoever still holds the control surface to let it go.
tries=0
while holder=$("$UI" --surface-busy); do
    tries=$((tries + 1))
    if [ "$tries" -gt 5 ]; then
        log "control surface still held by $holder, the menu runs without it"
        break
    fi
    "$SLEEP" 1
done
# Status 2 (no control surface at all) also ends the loop: the menu then counts down on its own.

read_last_choice
choice=$("$UI" --autorun "$STORAGE" --last "$last" --state "$STATE" --stock-bin "$STOCK_APP" \
    2>>"$LOG_FILE")
status=$?
if [ "$status" -ne 0 ]; then
    log "the menu ended with $(describe_status "$status"), starting the stock firmware"
    start_stock
fi

case $choice in
"")
    log "the menu gave no answer, starting the stock firmware"
    start_stock
    ;;
__poweroff)
    "$POWEROFF"
    status=$?
    [ "$status" -eq 0 ] && exit 0
    log "$POWEROFF ended with $(describe_status "$status"), starting the stock firmware"
    start_stock
    ;;
stock)
    save_choice stock
    start_stock
    ;;
esac
if ! is_os_folder "$choice"; then
    shown=$(printf '%s' "$choice" | LC_ALL=C tr '\000-\037\177' '?' | cut -c 1-255)
    log "unexpected answer from the menu: \"$shown\", starting the stock firmware"
    start_stock
fi

# An OS folder keeps its start script either in its autorun subfolder or at its top. The
# program refuses one that a link leads off the storage.
folder="$STORAGE/mods/$choice"
if script=$("$UI" --autorun "$STORAGE" --script "$folder/autorun" 2>>"$LOG_FILE"); then
    base="$folder/autorun"
    named="autorun/$script"
elif script=$("$UI" --autorun "$STORAGE" --script "$folder" 2>>"$LOG_FILE"); then
    base="$folder"
    named=$script
else
    log "no start script in $folder, starting the stock firmware"
    start_stock
fi
if ! cd "$base" 2>/dev/null; then
    log "cannot enter $base, starting the stock firmware"
    start_stock
fi

# A script runs through its #! line as the kernel would run it, whether the storage gives it an
# execute bit or not (FAT gives none); an executable without one as itself, any other with sh.
read_interpreter "$script"
if [ -n "$interp" ] && [ ! -e "$interp" ]; then
    log "$base: $script names the interpreter $interp, which does not exist, starting the stock firmware"
    start_stock
fi

# Saved before the script runs, since an OS that starts never comes back here; put back as it
# was when the script fails, so that the next boot does not preselect an OS that does not start.
previous=$last
[ -n "$previous" ] && [ "$previous" != "$choice" ] || previous=stock
saved=no
save_choice "$choice" && saved=yes

# The script runs from the folder that names it, its standard error into boot.log. Status 0 ends
# the boot; any other brings the stock firmware back.
log "starting $choice: $named"
if [ -n "$interp" ] && [ -n "$interp_arg" ]; then
    "$interp" "$interp_arg" "./$script" 2>>"$LOG_FILE"
elif [ -n "$interp" ]; then
    "$interp" "./$script" 2>>"$LOG_FILE"
elif [ -x "$script" ]; then
    "./$script" 2>>"$LOG_FILE"
else
    sh "./$script" 2>>"$LOG_FILE"
fi
status=$?
[ "$status" -eq 0 ] && exit 0
restored=""
if [ "$saved" = yes ] && save_choice "$previous"; then
    restored=", the last choice is \"$previous\" again"
fi
log "$base: $script ended with $(describe_status "$status")$restored, starting the stock firmware"
start_stock
