# The render mode on the sample storage (examples/storage, in the share as /rig/storage), with
# one more OS folder whose picture is a 1280x960 progressive JPEG, so that the decoder's reduced
# DCT path is drawn too: every screen and splash snapshot is written, and their digests go to the
# results, where the rig run holds the aarch64 build's snapshots to the x86_64 build's, byte for
# byte.
. "$RIG_SCENARIOS/lib.sh"

storage=$WORK/render-storage
cp -r /rig/storage "$storage"
mkdir -p "$storage/mods/photo"
cp "$RIG_SCENARIOS/photo-1280x960-progressive.jpg" "$storage/mods/photo/gridlaunch.jpg"
printf '#!/bin/sh\necho photo\n' > "$storage/mods/photo/autorun.sh"
out=$WORK/render
mkdir -p "$out"
if timeout -s KILL $((WAIT * 4)) gridlaunch-ui --render "$out" --autorun "$storage" --stock-bin /nonexistent \
    > "$WORK/render.out" 2> "$WORK/render.log"; then
    pass "render: the sample storage is drawn"
else
    fail "render: the sample storage is drawn" "exit status $?"
    show "$WORK/render.log"
fi
grep -q "image: $storage/mods/photo/gridlaunch.jpg" "$WORK/render.log" &&
    ! grep -q "cannot decode" "$WORK/render.log"
check "render: the photo folder's JPEG is its picture and every picture decodes" test $? = 0
count=$(ls "$out" | grep -c '\.ppm$')
if [ "$count" -ge 8 ]; then
    pass "render: $count snapshots"
else
    fail "render: every screen has a snapshot" "only $count .ppm files"
fi
(cd "$out" && sha256sum *.ppm) > "$RIG_RESULTS/render.sha256"
check "render: the digests are in the results" test -s "$RIG_RESULTS/render.sha256"
scenario_end
