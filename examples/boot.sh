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
LAST_FILE="$STORAGE/gridlaunch/last-choice.txt"
LOG_FILE="$STATE/boot.log"

mkdir -p "$STATE"

log() {
    printf 'boot: %s\n' "$*" >>"$LOG_FILE"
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

# The last choice, from a regular file only (a link could point anywhere, a FIFO would block the
# boot) and only its first line of at most 255 bytes, the longest folder name.
read_last_choice() {
    last=""
    if [ -L "$LAST_FILE" ]; then
        log "$LAST_FILE is a symbolic link, not read"
        return
    fi
    [ -e "$LAST_FILE" ] || return
    if [ ! -f "$LAST_FILE" ]; then
        log "$LAST_FILE is not a regular file, not read"
        return
    fi
    # The x keeps the line end that command substitution would strip.
    head=$(dd if="$LAST_FILE" bs=256 count=1 2>/dev/null; echo x)
    head=${head%x}
    case $head in
    *"$NL"*) last=${head%%"$NL"*} ;;
    *)
        if [ ${#head} -ge 256 ]; then
            log "$LAST_FILE: first line longer than 255 bytes, not read"
            return
        fi
        last=$head
        ;;
    esac
}

# Written as a new file next to the old one and renamed over it: a rename replaces a link or a
# FIFO instead of writing through it, and a power cut leaves the old choice or the new one.
save_choice() {
    dir=${LAST_FILE%/*}
    new="$LAST_FILE.new"
    [ -d "$dir" ] || mkdir "$dir" 2>/dev/null
    if [ -d "$LAST_FILE" ] && [ ! -L "$LAST_FILE" ]; then
        log "$LAST_FILE is a folder, the choice is not saved"
        return
    fi
    # A leftover temporary may be anything, a link included; noclobber then creates it anew.
    rm -f "$new" 2>/dev/null
    if ! (set -C && printf '%s\n' "$1" >"$new") 2>/dev/null; then
        log "cannot write $new, the choice is not saved"
        rm -f "$new" 2>/dev/null
        return
    fi
    # mv would move the file into the folder a link points to, rather than replace the link.
    if [ -L "$LAST_FILE" ]; then
        rm -f "$LAST_FILE"
    fi
    if ! mv -f "$new" "$LAST_FILE" 2>/dev/null; then
        log "cannot rename $new to $LAST_FILE, the choice is not saved"
        rm -f "$new" 2>/dev/null
    fi
}

# An answer names an OS folder only as the menu lists them: a plain name under mods/.
is_os_folder() {
    case $1 in
    "" | .* | _* | */* | stock | *[[:cntrl:]]*) return 1 ;;
    esac
    [ -d "$STORAGE/mods/$1" ]
}

NL='
'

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
    shown=$(printf '%s' "$choice" | tr '\000-\037\177' '?' | cut -c 1-255)
    log "unexpected answer from the menu: \"$shown\", starting the stock firmware"
    start_stock
fi
save_choice "$choice"

# An OS folder keeps its start script either in its autorun subfolder or at its top.
folder="$STORAGE/mods/$choice"
if script=$("$UI" --script "$folder/autorun" 2>>"$LOG_FILE"); then
    base="$folder/autorun"
elif script=$("$UI" --script "$folder" 2>>"$LOG_FILE"); then
    base="$folder"
else
    log "no start script in $folder, starting the stock firmware"
    start_stock
fi
if ! cd "$base" 2>/dev/null; then
    log "cannot enter $base, starting the stock firmware"
    start_stock
fi

# An executable script runs as itself, through its #! line; any other is read by sh. Either way
# it runs from the folder that names it. Status 0 ends the boot; any other brings the stock
# firmware back.
if [ -x "$script" ]; then
    "./$script"
else
    sh "./$script"
fi
status=$?
[ "$status" -eq 0 ] && exit 0
log "$base: $script ended with $(describe_status "$status"), starting the stock firmware"
start_stock
