# shellcheck shell=bash
# The kernel rig's run: builds the static program and the guest tools for each architecture,
# boots one guest per architecture with them and the guest script (the rig's scenarios, or
# --guest-script), and judges what each guest left behind, with the host's own checks on the
# results. Sourced by tests/rig/run, which provides SRC, RIG, CACHE, KERNEL, RUNS, LOGS, JOBS,
# GUEST_SCRIPT, GUEST_TIMEOUT, ARCHS, RUN_ARCHS and the helpers say, logged and deb_arch; boots
# what tests/rig/vm-setup.sh made: KERNEL/DEBARCH/kernel and, through make_initramfs,
# RUNS/ARCH/initrd.cpio.

# ---------------------------------------------------------------- program and guest tools

build_program() { # ARCH
    local arch=$1 dir=$CACHE/build/$1 preset
    case $arch in x86_64) preset=x86_64-static ;; aarch64) preset=aarch64 ;; esac
    # A cache reused from another checkout holds another source tree's build: start afresh.
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$SRC" "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        (cd "$SRC" && cmake --preset "$preset" -B "$dir" -DGRIDLAUNCH_TESTS=OFF) || return 1
    fi
    cmake --build "$dir" --target gridlaunch-ui -j "$JOBS" || return 1
    [ -x "$dir/gridlaunch-ui" ]
}

build_tools() { # ARCH
    local arch=$1 out=$CACHE/tools/$1 cc=gcc src tool
    [ "$arch" = aarch64 ] && cc=aarch64-linux-gnu-gcc
    mkdir -p "$out"
    for src in "$RIG"/tools/*.c; do
        tool=$(basename "$src" .c)
        [ "$out/$tool" -nt "$src" ] && [ "$out/$tool" -nt "$RIG/tools/rig_tool.h" ] && continue
        $cc -std=gnu11 -O2 -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Werror -static \
            -isystem /usr/include/libdrm -o "$out/$tool.new" "$src" || return 1
        mv "$out/$tool.new" "$out/$tool" || return 1
    done
}

# The host's own checks on what the guests leave behind (tests/rig/host).
build_host_tools() {
    local out=$CACHE/tools/host src tool
    mkdir -p "$out"
    for src in "$RIG"/host/*.c; do
        tool=$(basename "$src" .c)
        [ "$out/$tool" -nt "$src" ] && continue
        gcc -std=gnu11 -O2 -Wall -Wextra -Wshadow -Werror -o "$out/$tool.new" "$src" -lm || return 1
        mv "$out/$tool.new" "$out/$tool" || return 1
    done
}

# ---------------------------------------------------------------- virtual machines

prepare_share() { # ARCH
    local share=$RUNS/$1/share
    mkdir -p "$share/bin" "$share/results"
    cp "$CACHE/build/$1/gridlaunch-ui" "$CACHE/tools/$1"/rig-* "$share/bin/"
    cp -r "$RIG/scenarios" "$share/scenarios"
    # The sample storage's splash picture, for the scenarios that play it.
    cp "$SRC/examples/storage/gridlaunch/splash-dark.png" "$share/scenarios/"
    # The whole sample storage, which the render scenario draws.
    cp -r "$SRC/examples/storage" "$share/storage"
    cp "$GUEST_SCRIPT" "$share/guest-script"
}

boot() { # ARCH: runs the VM, leaves console.log and the share's results
    local arch=$1 run=$RUNS/$1 da
    da=$(deb_arch "$arch")
    local qemu=(-nodefaults -no-user-config -display none -monitor none -no-reboot -m 512 -smp 2
                -serial "file:$run/console.log" -kernel "$KERNEL/$da/kernel" -initrd "$run/initrd.cpio"
                -virtfs "local,path=$run/share,mount_tag=rig,security_model=none,id=rig"
                -device virtio-gpu-pci)
    local append="panic=-1 quiet loglevel=4 rig_timeout=$GUEST_TIMEOUT"
    case $arch in
    x86_64) qemu=(qemu-system-x86_64 -accel tcg "${qemu[@]}" -append "console=ttyS0 $append") ;;
    aarch64) qemu=(qemu-system-aarch64 -accel tcg -M virt -cpu cortex-a53 "${qemu[@]}" -append "console=ttyAMA0 $append") ;;
    esac
    local began rc=0
    began=$(date +%s)
    timeout -k 10 $((GUEST_TIMEOUT + 120)) "${qemu[@]}" > "$run/qemu.log" 2>&1 < /dev/null || rc=$?
    echo "$rc $(($(date +%s) - began))" > "$run/qemu.status"
}

# The verdict of one architecture from what its guest left behind.
VERDICT_PASSED=0 VERDICT_FAILED=0
judge() { # ARCH -> prints the guest's output, sets VERDICT_*
    local arch=$1 run=$RUNS/$1 results=$RUNS/$1/share/results
    local qemu_rc=unknown seconds="?" status="" summary="" why=""
    [ -f "$run/qemu.status" ] && read -r qemu_rc seconds < "$run/qemu.status"
    [ -f "$results/status" ] && status=$(cat "$results/status")
    [ -f "$results/script.log" ] &&
        summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$results/script.log" | tail -n 1 || true)
    VERDICT_PASSED=0 VERDICT_FAILED=0
    if [ -n "$summary" ]; then
        VERDICT_PASSED=${summary%% passed*}
        VERDICT_FAILED=$(echo "$summary" | sed 's/.*passed, \([0-9]*\) failed/\1/')
    fi
    case $status in
    "script exited 0") [ -n "$summary" ] || why="the guest script printed no 'N passed, N failed' line" ;;
    "script exited "*) why="the guest script ${status#script }" ;;
    "")
        why="the guest did not finish (qemu status $qemu_rc after $seconds s)"
        [ "$qemu_rc" != 124 ] || why="the guest did not finish: qemu stopped at its time limit after $seconds s"
        ;;
    *) why="$status" ;;
    esac

    echo
    echo "---- $arch guest ($seconds s) ----"
    if [ -z "$why" ] && [ "$VERDICT_FAILED" = 0 ]; then
        cat "$results/script.log"
        return 0
    fi
    [ -n "$why" ] && [ "$VERDICT_FAILED" = 0 ] && VERDICT_FAILED=1
    [ -n "$why" ] && echo "rig $arch: $why"
    echo "rig $arch: guest console ($run/console.log):"
    tr -d '\r' < "$run/console.log" 2> /dev/null | sed 's/^/  | /' || true
    if [ -s "$run/qemu.log" ]; then
        echo "rig $arch: qemu said:"
        sed 's/^/  | /' "$run/qemu.log"
    fi
    return 0
}

# Runs the host's checks on the results of the rig's own scenarios and adds them to VERDICT_*.
host_checks() { # ARCH
    [ "$GUEST_SCRIPT" = "$(realpath "$RIG/scenarios/run-all")" ] || return 0
    local out p f
    out=$(PATH=$CACHE/tools/host:$PATH bash "$RIG/host/checks" "$RUNS/$1/share/results" 2>&1 || true)
    echo
    echo "---- $1 results, checked on the host ----"
    echo "$out"
    p=$(grep -c '^PASS ' <<< "$out" || true)
    f=$(grep -c '^FAIL ' <<< "$out" || true)
    VERDICT_PASSED=$((VERDICT_PASSED + p))
    VERDICT_FAILED=$((VERDICT_FAILED + f))
}

# Both guests drew the sample storage (scenario 70-render): the aarch64 build must draw it
# exactly as the x86_64 build does. Counted in the aarch64 verdict.
compare_renders() {
    [ "$GUEST_SCRIPT" = "$(realpath "$RIG/scenarios/run-all")" ] || return 0
    local a=$RUNS/aarch64/share/results/render.sha256 b=$RUNS/x86_64/share/results/render.sha256
    if [ ! -s "$a" ] || [ ! -s "$b" ]; then
        echo "FAIL render: no snapshot digests from both guests to compare"
        VERDICT_FAILED=$((VERDICT_FAILED + 1))
    elif cmp -s "$a" "$b"; then
        echo "PASS render: the aarch64 snapshots are the x86_64 ones, byte for byte"
        VERDICT_PASSED=$((VERDICT_PASSED + 1))
    else
        echo "FAIL render: the aarch64 snapshots differ from the x86_64 ones:"
        diff "$b" "$a" | sed 's/^/  | /'
        VERDICT_FAILED=$((VERDICT_FAILED + 1))
    fi
}

# ---------------------------------------------------------------- all of it

# Builds, boots every architecture asked for at once, prints each one's verdict line and ends
# the run: 0 only when both architectures ran and nothing failed.
run_scenarios() {
    local arch pids=() lines=() all_ok=1
    for arch in "${RUN_ARCHS[@]}"; do
        say "building gridlaunch-ui and the guest tools for $arch"
        logged "program-$arch" "building gridlaunch-ui for $arch" build_program "$arch"
        logged "tools-$arch" "building the guest tools for $arch" build_tools "$arch"
    done

    logged host-tools "building the host's analysis tools" build_host_tools

    rm -rf "$RUNS"
    # Two emulated guests of two CPUs each on a host of fewer than four starve each other, and
    # the audio scenarios then measure the rig: there the guests run one after the other.
    local together=1
    [ "$JOBS" -ge 4 ] || together=0
    for arch in "${RUN_ARCHS[@]}"; do
        mkdir -p "$RUNS/$arch"
        make_initramfs "$arch"
        prepare_share "$arch"
        if [ $together = 1 ]; then
            boot "$arch" &
            pids+=($!)
        else
            say "booted $arch under TCG ($JOBS CPUs: one guest at a time); the guest script may take up to $GUEST_TIMEOUT s"
            boot "$arch"
        fi
    done
    if [ $together = 1 ]; then
        say "booted ${RUN_ARCHS[*]} under TCG; the guest script may take up to $GUEST_TIMEOUT s"
        wait "${pids[@]}"
    fi

    for arch in "${ARCHS[@]}"; do
        if [ ! -d "$RUNS/$arch" ]; then
            lines+=("rig $arch: 0 passed, 1 failed")
            echo "rig $arch: not run (--arch)"
            all_ok=0
            continue
        fi
        judge "$arch"
        host_checks "$arch"
        [ "$arch" = aarch64 ] && [ -d "$RUNS/x86_64" ] && compare_renders
        lines+=("rig $arch: $VERDICT_PASSED passed, $VERDICT_FAILED failed")
        [ "$VERDICT_FAILED" = 0 ] || all_ok=0
    done
    echo
    say "done; results in $RUNS/*/share/results"
    printf '%s\n' "${lines[@]}"
    [ $all_ok = 1 ] && exit 0
    exit 1
}
