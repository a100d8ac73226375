# Refusals no driver gives, injected at the ioctl boundary by rig-fault on vkms (--dri
# /dev/dri/card0): a failure at each step of bringing the device up shows its line and leaves no
# display, or only a line where the step is not needed; refused page flips step down to SETCRTC
# (vkms has no dirty notices), a refused SETCRTC while presenting is logged at every present; and
# a device that fails before a working one leaves the working one to start from scratch, with
# partial updates off.
. "$RIG_SCENARIOS/lib.sh"

CARD=/dev/dri/card0
VERSION=0xC0406400 SET_MASTER=0x641E GET_CAP=0xC010640C GETRESOURCES=0xC04064A0
GETCONNECTOR=0xC05064A7 GETENCODER=0xC01464A6 CREATE_DUMB=0xC02064B2 ADDFB=0xC01C64AE
MAP_DUMB=0xC01064B3 SETCRTC=0xC06864A2 PAGE_FLIP=0xC01864B0

# row NAME FAULTS LINE DISPLAY [SECONDS]: runs a countdown (1 s unless given) on card0 with
# FAULTS given to rig-fault ("-n 2 REQ:ERR" and the like); LINE must be logged once ("" for
# none), and DISPLAY says whether a display was found (yes) or not (no).
row() {
    name=$1 faults=$2 line=$3 display=$4
    LAUNCH="rig-fault $faults --"
    start_program "$name" --dri "$CARD" --timeout "${5:-1}"
    LAUNCH=
    finish_program "$name"
    expect "fault $name: the menu still ends with its result" "$RESULT" stock
    if [ -n "$line" ]; then
        expect "fault $name: logs '$line'" "$(count_lines "$WORK/$name.log" "gridlaunch-ui: $line")" 1
    fi
    case $display in
    yes)
        expect "fault $name: the display still opens" "$(count_lines "$WORK/$name.log" "gridlaunch-ui: kms: pitch 4096, rotation 0")" 1
        expect "fault $name: a display is found" "$(count_lines "$WORK/$name.log" "no display found")" 0
        ;;
    no)
        expect "fault $name: no display" "$(count_lines "$WORK/$name.log" "gridlaunch-ui: no display found (menu not visible)")" 1
        expect "fault $name: nothing after the failure" "$(count_lines "$WORK/$name.log" "kms: pitch")" 0
        ;;
    esac
}

row version "$VERSION:EIO" "kms: $CARD (), connector " yes
row master-busy "$SET_MASTER:EBUSY" \
    "kms: $CARD: not DRM master (Device or resource busy): another program may still hold the screen" yes
row master-einval "$SET_MASTER:EINVAL" "" yes
expect "fault master-einval: EINVAL is not worth a line" "$(count_lines "$WORK/master-einval.log" "not DRM master")" 0
row cap "$GET_CAP:EINVAL" "kms: $CARD (vkms): no dumb buffers" no
row resources "$GETRESOURCES:EIO" "kms: $CARD (vkms): no connectors or CRTCs" no
row resources-lists "-n 2 $GETRESOURCES:EIO" "kms: GETRESOURCES: Input/output error" no
row connector "$GETCONNECTOR:EIO" "kms: $CARD (vkms): no connected display" no
row encoder "$GETENCODER:EIO" "kms: $CARD (vkms): no connected display" no
check "fault encoder: the connector without a CRTC is named" grep -qE "^gridlaunch-ui: kms: connector [0-9]+: no usable CRTC$" "$WORK/encoder.log"
row create "$CREATE_DUMB:ENOMEM" "kms: CREATE_DUMB: Cannot allocate memory" no
row create-second "-n 2 $CREATE_DUMB:ENOMEM" "kms: CREATE_DUMB: Cannot allocate memory" no
row addfb "$ADDFB:EINVAL" "kms: ADDFB: Invalid argument" no
row map "$MAP_DUMB:EINVAL" "kms: MAP_DUMB: Invalid argument" no
row setcrtc "$SETCRTC:EINVAL" "kms: SETCRTC: Invalid argument" no
row no-flip "$PAGE_FLIP:EINVAL" "kms: PAGE_FLIP: Invalid argument, trying DIRTYFB" yes
expect "fault no-flip: vkms refuses the dirty notice, once" \
    "$(count_lines "$WORK/no-flip.log" "gridlaunch-ui: kms: DIRTYFB: Function not implemented, using SETCRTC")" 1
expect "fault no-flip: no flip is counted" "$(count_lines "$WORK/no-flip.log" "page flips")" 0
# The first flip goes through; the second is refused, and from then on every SETCRTC too.
row no-setcrtc "-n 2 $PAGE_FLIP:EINVAL $SETCRTC:EIO" "kms: PAGE_FLIP: Invalid argument, trying DIRTYFB" yes 3
check "fault no-setcrtc: a refused SETCRTC while presenting is logged" \
    grep -q "^gridlaunch-ui: kms: SETCRTC: Input/output error$" "$WORK/no-setcrtc.log"
presents_after=$(count_lines "$WORK/no-setcrtc.log" "kms: SETCRTC: Input/output error")
check "fault no-setcrtc: each later present tries SETCRTC again ($presents_after lines)" [ "$presents_after" -ge 2 ]

# --- card0 is no DRM device: the fall-back goes on to card1 with nothing of card0 kept, and
# partial updates stay off, so the splash sends whole frames only.
if mount -o bind /dev/null "$CARD"; then
    start_program reset --fb /nonexistent --splash dark --splash-time 1.5 --timeout 1
    finish_program reset
    umount "$CARD"
    expect "reset: the countdown ends" "$RESULT" stock
    check "reset: card0 fails with its line" grep -qx "gridlaunch-ui: kms: $CARD: not a DRM device" "$WORK/reset.log"
    check "reset: card1 opens afterwards" \
        grep -qE "^gridlaunch-ui: kms: /dev/dri/card1 \(virtio_gpu\), connector [0-9]+ \(Virtual\), CRTC [0-9]+, mode " "$WORK/reset.log"
    check "reset: the fall-back is logged" \
        grep -qx "gridlaunch-ui: /nonexistent: No such file or directory, using DRM/KMS" "$WORK/reset.log"
    check "reset: the splash ran" grep -q "^gridlaunch-ui: splash dark: " "$WORK/reset.log"
    expect "reset: no partial update is sent after a failed device" "$(count_lines "$WORK/reset.log" "partial updates")" 0
else
    fail "reset: /dev/null bound over $CARD" "mount -o bind failed"
fi

[ "$failures" = 0 ] || for f in "$WORK"/*.log; do show "$f"; done
scenario_end
