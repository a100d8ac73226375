# The power key on uinput: the program opens the "rk805 pwrkey" event device; a press asks
# whether to switch off, and a second press more than 0.4 s after the first confirms it.
. "$RIG_SCENARIOS/lib.sh"

key="rig-key -s $WORK/key.sock"
if ! $key create > "$WORK/key.created"; then
    fail "power key: rig-key creates the key device" "see above"
    scenario_end
fi
cat "$WORK/key.created"
node=$(sed -n "s/^rig-key: created .* as \([^ ]*\) .*/\1/p" "$WORK/key.created")
started "$(sed -n 's/.*(pid \([0-9]*\),.*/\1/p' "$WORK/key.created")"

start_program power --timeout 0 --last alpha
wait_polling "$PROGRAM" || echo "  the program never waited for input"
check "power key: the program opens $node" grep -qx "gridlaunch-ui: power button: $node" "$WORK/power.log"
$key tap
check "power key: a press asks to switch off" wait_for "$WORK/power.log" "power button: asking to switch off"
# The question is open, so the first press was read: the next one comes more than 0.4 s later.
sleep 0.6
$key tap
finish_program power
expect "power key: a second press switches off" "$RESULT" __poweroff
check "power key: the log confirms switching off" grep -q "switch off confirmed" "$WORK/power.log"
$key destroy

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
