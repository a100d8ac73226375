# The render mode on the sample storage (examples/storage, in the share as /rig/storage): every
# screen and splash snapshot is drawn, and their digests go to the results, where the rig run
# holds the aarch64 build's snapshots to the x86_64 build's, byte for byte.
. "$RIG_SCENARIOS/lib.sh"

out=$WORK/render
mkdir -p "$out"
if timeout -s KILL $((WAIT * 4)) gridlaunch-ui --render "$out" --autorun /rig/storage --stock-bin /nonexistent \
    > "$WORK/render.out" 2> "$WORK/render.log"; then
    pass "render: the sample storage is drawn"
else
    fail "render: the sample storage is drawn" "exit status $?"
    show "$WORK/render.log"
fi
count=$(ls "$out" | grep -c '\.ppm$')
if [ "$count" -ge 8 ]; then
    pass "render: $count snapshots"
else
    fail "render: every screen has a snapshot" "only $count .ppm files"
fi
(cd "$out" && sha256sum *.ppm) > "$RIG_RESULTS/render.sha256"
check "render: the digests are in the results" test -s "$RIG_RESULTS/render.sha256"
scenario_end
