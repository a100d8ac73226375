#!/bin/sh
# Example boot script for gridlaunch-ui on the device. It stops the stock application, shows the
# menu, remembers the choice for the next boot and starts what was chosen. Adapt the settings
# below to the firmware at hand; gridlaunch-ui itself never starts anything.

UI="${UI:-/usr/bin/gridlaunch-ui}"
STORAGE="${STORAGE:-/media/az01-internal}"  # root of the user storage: gridlaunch/ and mods/
STATE="${STATE:-/run/gridlaunch}"           # where --volume-down keeps the saved codec volume
STOCK_APP="${STOCK_APP:-/usr/bin/MPC Sample}"
LAST_FILE="$STORAGE/gridlaunch/last-choice.txt"
LOG_FILE="$STATE/boot.log"

mkdir -p "$STATE"

start_stock() {
    # Brings the volume back if the menu never got to do it (no-op when nothing was saved).
    "$UI" --volume-restore --state "$STATE" 2>>"$LOG_FILE"
    exec "$STOCK_APP"
}

# Lower the volume first so stopping the stock application does not click through the speaker.
"$UI" --volume-down --state "$STATE" 2>>"$LOG_FILE"
pkill -x "MPC Sample" 2>/dev/null

# Wait a few seconds for whoever still holds the control surface to let it go.
tries=0
while holder=$("$UI" --surface-busy); do
    tries=$((tries + 1))
    if [ "$tries" -gt 5 ]; then
        echo "control surface still held by $holder, the menu runs without it" >>"$LOG_FILE"
        break
    fi
    sleep 1
done
# Status 2 (no control surface at all) also ends the loop: the menu then counts down on its own.

last=""
if [ -r "$LAST_FILE" ]; then
    read -r last <"$LAST_FILE"
fi

choice=$("$UI" --autorun "$STORAGE" --last "$last" --state "$STATE" 2>>"$LOG_FILE")

case "$choice" in
"__poweroff") exec poweroff ;;
"") start_stock ;;  # the menu gave no answer
esac
printf '%s\n' "$choice" >"$LAST_FILE"
[ "$choice" = "stock" ] && start_stock

# An OS folder keeps its start script either in its autorun subfolder or at its top.
folder="$STORAGE/mods/$choice"
if script=$("$UI" --script "$folder/autorun"); then
    base="$folder/autorun"
elif script=$("$UI" --script "$folder"); then
    base="$folder"
else
    echo "no start script in $folder, starting the stock firmware" >>"$LOG_FILE"
    start_stock
fi
cd "$base" || start_stock
exec sh "$base/$script"
