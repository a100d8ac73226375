# shellcheck shell=bash
# The kernel rig's virtual machines, up to the point where they can boot: the host's packages
# (qemu, the cross compilers), Debian's kernel for amd64 and arm64 at one version, the modules
# the guests load (built out of tree where Debian leaves them out), and each guest's initramfs.
# Sourced by tests/rig/run, which provides CACHE, KERNEL, RUNS, LOGS, JOBS and the helpers say,
# die, logged, retry, apt_update, APT_OPTS and deb_arch. Leaves, for each Debian architecture
# DEBARCH, KERNEL/DEBARCH/kernel, KERNEL/DEBARCH/modules and KERNEL/DEBARCH/busybox.bin, and
# RUNS/ARCH/initrd.cpio from make_initramfs.

# The drivers the guests load, and what the guests need to reach the share.
MODULES=(snd-aloop snd-virmidi uinput evdev vkms virtio-gpu 9p 9pnet_virtio virtio_pci)
# Bump when the module set or the way it is built changes, so cached kernels are redone.
KERNEL_SET_REVISION=1

HOST_PACKAGES=(qemu-system-x86 qemu-system-arm cpio kmod xz-utils zstd make bc gcc libc6-dev libelf1
               g++ cmake libstb-dev libdrm-dev gcc-aarch64-linux-gnu g++-aarch64-linux-gnu)

# ---------------------------------------------------------------- host packages

install_host_packages() {
    local missing=() p
    for p in "${HOST_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} = 0 ] && return 0
    [ "$(id -u)" = 0 ] || die "missing packages (${missing[*]}) and not root to install them"
    say "installing ${missing[*]}"
    apt_update
    logged apt-install "apt-get install ${missing[*]}" \
        retry apt-get "${APT_OPTS[@]}" install -y --no-install-recommends "${missing[@]}"
}

# ---------------------------------------------------------------- kernel packages

DEBS=$CACHE/debs

# One kernel version for both architectures: the one Debian's linux-image-amd64 points at now.
# Once a kernel set is cached it is kept, so warm runs ask no mirror anything.
choose_kernel() {
    if [ -f "$KERNEL/version" ]; then
        read -r ABI VER < "$KERNEL/version"
        # A version whose packages never arrived may be gone from the mirror by now: choose again.
        if [ ! -f "$KERNEL/amd64/ready" ] && [ ! -f "$KERNEL/arm64/ready" ] &&
            [ -z "$(deb_of "linux-image-$ABI-amd64" "$VER" amd64)" ]; then
            rm -f "$KERNEL/version"
        fi
    fi
    if [ ! -f "$KERNEL/version" ]; then
        apt_update
        ABI=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: linux-image-\(.*\)-amd64$/\1/p' | head -n 1)
        [ -n "$ABI" ] || die "cannot tell which kernel linux-image-amd64 depends on"
        VER=$(apt-cache policy "linux-image-$ABI-amd64" | awk '$1 == "Candidate:" { print $2 }')
        if [ -z "$VER" ] || [ "$VER" = "(none)" ]; then die "no candidate version of linux-image-$ABI-amd64"; fi
        mkdir -p "$KERNEL"
        echo "$ABI $VER" > "$KERNEL/version"
    fi
    SERIES=$(echo "$ABI" | cut -d. -f1,2)
}

# A private apt state for arm64 packages, made from this machine's own sources: no dpkg
# architecture is added, and nothing of the host's apt state changes.
ARM_APT_DIR=$CACHE/apt-arm64
ARM_APT=(-o APT::Architecture=arm64 -o APT::Architectures::=arm64
         -o "Dir::State=$ARM_APT_DIR/state" -o "Dir::State::status=$ARM_APT_DIR/state/status"
         -o "Dir::Cache=$ARM_APT_DIR/cache" -o "Dir::Etc::SourceList=$ARM_APT_DIR/sources.list"
         -o "Dir::Etc::SourceParts=$ARM_APT_DIR/sources.list.d")

write_arm64_sources() {
    rm -rf "$ARM_APT_DIR/sources.list.d"
    mkdir -p "$ARM_APT_DIR/state/lists/partial" "$ARM_APT_DIR/cache/archives/partial" "$ARM_APT_DIR/sources.list.d"
    [ -f "$ARM_APT_DIR/state/status" ] || : > "$ARM_APT_DIR/state/status"
    local f
    : > "$ARM_APT_DIR/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # One-line entries: "deb [options] URI suite components", with arch=arm64 as option.
        awk '/^[ \t]*deb[ \t]/ {
                rest = $0; sub(/^[ \t]*deb[ \t]+/, "", rest); opts = ""
                if (rest ~ /^\[/) {
                    end = index(rest, "]"); opts = substr(rest, 2, end - 2); rest = substr(rest, end + 1)
                    gsub(/arch[+-]?=[^ \t]*/, "", opts)
                }
                print "deb [arch=arm64 " opts "] " rest
            }' "$f" >> "$ARM_APT_DIR/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        # deb822 stanzas: each gets "Architectures: arm64"; everything else stays as it was.
        awk 'function start() { if (!open) { print "Architectures: arm64"; open = 1 } }
             /^[ \t]*$/ { open = 0; print; next }
             /^#/ { print; next }
             /^Architectures:/ { start(); next }
             /^Types:/ { start(); if ($0 ~ /[ \t]deb([ \t]|$)/) print "Types: deb"; else print; next }
             { start(); print }' "$f" > "$ARM_APT_DIR/sources.list.d/${f##*/}"
    done
    grep -qs . "$ARM_APT_DIR/sources.list" "$ARM_APT_DIR"/sources.list.d/* ||
        die "no apt sources found in /etc/apt to fetch arm64 packages from"
}

# apt-get download into a scratch folder, moved into DEBS only when complete.
download() {
    local tool=$1
    shift
    rm -rf "$DEBS/incoming"
    mkdir -p "$DEBS/incoming"
    (cd "$DEBS/incoming" && $tool download "$@") || return 1
    mv "$DEBS/incoming"/*.deb "$DEBS/"
}

host_apt_get() { apt-get "${APT_OPTS[@]}" "$@"; }
arm_apt_get() { apt-get "${APT_OPTS[@]}" "${ARM_APT[@]}" "$@"; }

deb_of() { # NAME VERSION ARCH -> path of the cached .deb, empty when not there
    local f=$DEBS/${1}_${2/:/%3a}_$3.deb
    if [ -f "$f" ]; then echo "$f"; fi
}
any_deb_of() { # NAME ARCH -> path of the cached .deb of any version
    local f
    for f in "$DEBS/${1}"_*_"$2".deb; do echo "$f"; return 0; done
}

fetch_kernel_packages() {
    mkdir -p "$DEBS"
    local host_wants=() arm_wants=()
    [ -n "$(deb_of "linux-image-$ABI-amd64" "$VER" amd64)" ] || host_wants+=("linux-image-$ABI-amd64=$VER")
    [ -n "$(deb_of "linux-headers-$ABI-amd64" "$VER" amd64)" ] || host_wants+=("linux-headers-$ABI-amd64=$VER")
    [ -n "$(deb_of "linux-headers-$ABI-common" "$VER" all)" ] || host_wants+=("linux-headers-$ABI-common=$VER")
    [ -n "$(deb_of "linux-kbuild-$SERIES" "$VER" amd64)" ] || host_wants+=("linux-kbuild-$SERIES=$VER")
    [ -n "$(deb_of "linux-source-$SERIES" "$VER" all)" ] || [ -f "$KERNEL/src/done" ] ||
        host_wants+=("linux-source-$SERIES=$VER")
    [ -n "$(any_deb_of busybox-static amd64)" ] || host_wants+=(busybox-static)
    [ -n "$(deb_of "linux-image-$ABI-arm64" "$VER" arm64)" ] || arm_wants+=("linux-image-$ABI-arm64=$VER")
    [ -n "$(deb_of "linux-headers-$ABI-arm64" "$VER" arm64)" ] || arm_wants+=("linux-headers-$ABI-arm64=$VER")
    [ -n "$(any_deb_of busybox-static arm64)" ] || arm_wants+=(busybox-static)

    if [ ${#host_wants[@]} -gt 0 ]; then
        say "downloading ${host_wants[*]}"
        apt_update
        logged download-amd64 "downloading the amd64 kernel packages (delete $CACHE if the mirror moved on)" \
            retry download host_apt_get "${host_wants[@]}"
    fi
    if [ ${#arm_wants[@]} -gt 0 ]; then
        say "downloading ${arm_wants[*]} through a private arm64 apt state"
        write_arm64_sources
        logged apt-update-arm64 "apt-get update for arm64" retry arm_apt_get update
        logged download-arm64 "downloading the arm64 kernel packages" retry download arm_apt_get "${arm_wants[@]}"
    fi
}

# ---------------------------------------------------------------- out-of-tree modules

# vkms is missing from Debian's kernels, snd-virmidi from its arm64 kernel: both are built
# from linux-source against the kernel's own headers.
extract_module_sources() {
    [ -f "$KERNEL/src/done" ] && return 0
    say "extracting the vkms and virmidi sources from linux-source-$SERIES"
    rm -rf "$KERNEL/src"
    mkdir -p "$KERNEL/src"
    local deb top=linux-source-$SERIES
    deb=$(deb_of "linux-source-$SERIES" "$VER" all)
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$KERNEL/src" "./usr/src/$top.tar.xz"
    tar -xJf "$KERNEL/src/usr/src/$top.tar.xz" -C "$KERNEL/src" --strip-components=1 \
        "$top/drivers/gpu/drm/vkms" "$top/sound/drivers/virmidi.c" "$top/sound/core/seq/seq_virmidi.c"
    rm -rf "$KERNEL/src/usr"
    touch "$KERNEL/src/done"
    rm -f "$deb"  # only these few files of it are ever used
}

# The header packages unpacked into one private root; their Makefiles point into it.
extract_headers() {
    local root=$KERNEL/headers
    [ -f "$root/done" ] && return 0
    rm -rf "$root"
    mkdir -p "$root"
    local deb
    for deb in "$(deb_of "linux-headers-$ABI-common" "$VER" all)" "$(deb_of "linux-kbuild-$SERIES" "$VER" amd64)" \
        "$(deb_of "linux-headers-$ABI-amd64" "$VER" amd64)" "$(deb_of "linux-headers-$ABI-arm64" "$VER" arm64)"; do
        dpkg-deb -x "$deb" "$root"
    done
    sed -i "s|^include /usr/src/|include $root/usr/src/|" "$root/usr/src/linux-headers-$ABI"-{amd64,arm64}/Makefile
    touch "$root/done"
}

build_modules() { # DEBARCH NAME... -> the .ko files in KERNEL/oot/DEBARCH
    local da=$1 out=$KERNEL/oot/$1
    shift
    local make_args=(-C "$KERNEL/headers/usr/src/linux-headers-$ABI-$da" -j "$JOBS")
    local strip=strip
    if [ "$da" = arm64 ]; then
        make_args+=(ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu-)
        strip=aarch64-linux-gnu-strip
    fi
    rm -rf "$out"
    mkdir -p "$out/ko"
    local m
    for m in "$@"; do
        case $m in
        vkms)
            cp -r "$KERNEL/src/drivers/gpu/drm/vkms" "$out/vkms"
            make "${make_args[@]}" M="$out/vkms" CONFIG_DRM_VKMS=m modules || return 1
            ;;
        snd-virmidi)
            mkdir -p "$out/virmidi"
            cp "$KERNEL/src/sound/drivers/virmidi.c" "$KERNEL/src/sound/core/seq/seq_virmidi.c" "$out/virmidi/"
            printf '%s\n' 'obj-m += snd-seq-virmidi.o snd-virmidi.o' 'snd-seq-virmidi-y := seq_virmidi.o' \
                'snd-virmidi-y := virmidi.o' > "$out/virmidi/Kbuild"
            make "${make_args[@]}" M="$out/virmidi" modules || return 1
            ;;
        *) echo "no recipe to build $m" >&2; return 1 ;;
        esac
    done
    local ko
    for ko in "$out"/*/*.ko; do $strip --strip-debug -o "$out/ko/${ko##*/}" "$ko" || return 1; done
    for m in "$@"; do
        [ -f "$out/ko/$m.ko" ] || { echo "the build left no $m.ko" >&2; return 1; }
    done
}

# The kernel and the closure of MODULES, ready for an initramfs.
prepare_kernel() { # DEBARCH
    local da=$1 kver=$ABI-$1 dir=$KERNEL/$1
    local stamp="$ABI $VER $KERNEL_SET_REVISION ${MODULES[*]}"
    [ -f "$dir/ready" ] && [ "$(cat "$dir/ready")" = "$stamp" ] && return 0
    fetch_kernel_packages
    say "preparing the $da kernel $kver ($VER)"
    rm -rf "$dir"
    mkdir -p "$dir/full"
    dpkg-deb -x "$(deb_of "linux-image-$kver" "$VER" "$da")" "$dir/full"
    local tree=$dir/full/lib/modules/$kver

    local wanted=() m
    for m in "${MODULES[@]}"; do
        # The kernel's own, as a module or built in; module names mix - and _ freely.
        [ -n "$(find "$tree" -name "${m//[-_]/[-_]}.ko*" -print -quit)" ] && continue
        grep -q "/${m//[-_]/[-_]}\.ko$" "$tree/modules.builtin" && continue
        wanted+=("$m")
    done
    if [ ${#wanted[@]} -gt 0 ]; then
        say "building ${wanted[*]} for $da out of tree"
        extract_module_sources
        extract_headers
        logged "modules-$da" "building ${wanted[*]} for $da" build_modules "$da" "${wanted[@]}"
        mkdir -p "$tree/updates"
        cp "$KERNEL/oot/$da/ko"/*.ko "$tree/updates/"
    fi
    logged "depmod-$da" "depmod for $kver" depmod -b "$dir/full" "$kver"

    local set=$dir/modules/lib/modules/$kver line path rel
    mkdir -p "$set"
    for m in "${MODULES[@]}"; do
        modprobe -d "$dir/full" -S "$kver" --show-depends "$m" > "$LOGS/show-depends.log" 2>&1 ||
            die "the $da kernel has no module $m: $(cat "$LOGS/show-depends.log")"
        while read -r line; do
            case $line in
            insmod\ *)
                path=$(echo "$line" | awk '{ print $2 }')
                rel=${path#"$tree"/}
                mkdir -p "$set/$(dirname "$rel")"
                # busybox modprobe reads plain modules only
                case $path in
                *.ko.xz) xz -dc "$path" > "$set/${rel%.xz}" ;;
                *.ko.zst) zstd -dcq "$path" > "$set/${rel%.zst}" ;;
                *) cp "$path" "$set/$rel" ;;
                esac
                ;;
            esac
        done < "$LOGS/show-depends.log"
    done
    cp "$tree/modules.order" "$tree/modules.builtin" "$tree/modules.builtin.modinfo" "$set/"
    sed -i 's/\.ko\.\(xz\|zst\)$/.ko/' "$set/modules.order"
    logged "depmod-set-$da" "depmod for the $da module set" depmod -b "$dir/modules" "$kver"

    if [ "$da" = amd64 ]; then
        # The bzImage's own decompression costs seconds under emulation: boot the ELF inside
        # it through PVH instead, when it can be found.
        local image=$dir/full/boot/vmlinuz-$kver offset
        offset=$(grep -m1 -obUaP '\xfd7zXZ\x00' "$image" | cut -d: -f1 || true)
        if [ -n "$offset" ] && { tail -c +$((offset + 1)) "$image" | xz -dcq --single-stream > "$dir/kernel" 2> /dev/null || true; } &&
            [ "$(head -c 4 "$dir/kernel" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
            :
        else
            cp "$image" "$dir/kernel"
        fi
    else
        cp "$dir/full/boot/vmlinuz-$kver" "$dir/kernel"
    fi
    local bb
    bb=$(any_deb_of busybox-static "$da")
    mkdir -p "$dir/busybox"
    dpkg-deb -x "$bb" "$dir/busybox"
    cp "$dir/busybox/bin/busybox" "$dir/busybox.bin"
    rm -rf "$dir/full" "$dir/busybox"
    echo "$stamp" > "$dir/ready"
}

# ---------------------------------------------------------------- initramfs

make_initramfs() { # ARCH -> RUNS/ARCH/initrd.cpio
    local da k root
    da=$(deb_arch "$1")
    k=$KERNEL/$da
    root=$RUNS/$1/initrd-root
    rm -rf "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,rig}
    cp "$k/busybox.bin" "$root/bin/busybox"
    cp -r "$k/modules/lib" "$root/lib"
    cp "$RIG/guest/init" "$root/init"
    chmod 755 "$root/init" "$root/bin/busybox"
    # Left uncompressed: inflating it would cost the emulated CPU more than reading it.
    (cd "$root" && find . | cpio -o -H newc --quiet > "../initrd.cpio")
    rm -rf "$root"
}

# ---------------------------------------------------------------- all of it

# The host's packages, then both kernels with their module sets; once made, they are kept in
# the cache and only checked.
set_up_vms() {
    install_host_packages
    choose_kernel
    say "kernel $ABI ($VER)"
    prepare_kernel amd64
    prepare_kernel arm64
    rm -rf "$KERNEL/headers" "$KERNEL/oot"
}
