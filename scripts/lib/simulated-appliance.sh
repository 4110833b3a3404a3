# shellcheck shell=bash
# The simulated appliance of the main-job command and of the upgrade
# benchmark, sourced inside the appliance sandbox (never on the host: it
# writes the appliance's real paths and device names). The box: its platform
# and version files, a boot device with its boot partition "/dev/vornboot2"
# and factory partition "/dev/vornboot1" (ext2 images on loop devices), a
# system partition "/dev/sda1" (ext4), a data volume "/volume1" (a tmpfs) and
# the appliance's tools that the host lacks; the patch: every file an upgrade
# patch carries, with its checksum list, unpacked on the volume.

# The running system: an installed box of version 6.2.4, build 25556.
BOX_UNIQUE=vorn_x86_v1000
BOX_PRODUCTVERSION=6.2.4
BOX_BUILDNUMBER=25556
VOLUME=/volume1
VOLUME_SIZE=${VOLUME_SIZE:-1g}
# The patch: version 7.0, build 40000, unpacked on the volume. The system
# archive's content is ARCHIVE_MB MiB, half of it data that does not compress.
PATCH_DIR=$VOLUME/upd@te
PATCH_PRODUCTVERSION=7.0
PATCH_BUILDNUMBER=40000
ARCHIVE_MB=${ARCHIVE_MB:-16}

APPLIANCE_WORK=/var/tmp/appliance

# One line of a checksum list for the file $2 of directory $1, as the patch's
# build writes it: the cksum tool's "CRC size name", the size plus the sample
# position (the middle of the file) and the sum of the four bytes there.
cksum_line() {
    local dir=$1 name=$2 line size pos sum=0 byte
    line=$(cd "$dir" && /usr/bin/cksum -o 3 "$name")
    size=$(stat -c %s "$dir/$name")
    pos=$((size / 2))
    ((pos + 3 >= size)) && pos=0
    for byte in $(od -An -v -tu1 -j "$pos" -N4 "$dir/$name"); do
        sum=$((sum + byte))
    done
    ((size == 0)) && sum=2767
    echo "$line $((size + pos)) $sum"
}

# Writes "$1/checksum.vorn" with the lines of the names that follow.
write_cksum_list() {
    local dir=$1 name
    shift
    for name in "$@"; do cksum_line "$dir" "$name"; done >"$dir/checksum.vorn.new"
    mv "$dir/checksum.vorn.new" "$dir/checksum.vorn"
}

# An image of $2 MiB with file system $3 on a loop device, reachable as the
# appliance's device $1. The sandbox releases the loop device when it ends.
attach_image() {
    local node=$1 mib=$2 fstype=$3 image loop dev
    image=$APPLIANCE_WORK/$(basename "$node").img
    truncate -s "${mib}M" "$image"
    "mkfs.$fstype" -q -F "$image"
    loop=$(losetup --find --show "$image")
    echo "$loop" >>/run/appliance-sandbox/loops
    dev=$(cat "/sys/block/${loop#/dev/}/dev")
    rm -f "$node"
    mknod -m 0660 "$node" b "${dev%:*}" "${dev#*:}"
}

# Runs the rest of the arguments with the device $1 mounted at a directory of
# our own, given to them as their last argument.
with_mounted() {
    local node=$1 dir=$APPLIANCE_WORK/look
    shift
    mkdir -p "$dir"
    mount "$node" "$dir"
    "$@" "$dir"
    umount "$dir"
}

# The boot partition of the installed system: its boot files with their list,
# older copies of the program, the version and the system archive, and a
# network tool archive that newer systems no longer keep there.
fill_boot() {
    local dir=$1
    head -c 300K /dev/urandom >"$dir/zImage"
    head -c 500K /dev/urandom >"$dir/rd.gz"
    head -c 1K /dev/urandom >"$dir/vendor"
    printf 'grub checksum of %s\n' "$BOX_PRODUCTVERSION" >"$dir/grub_cksum.vorn"
    head -c 64K /dev/urandom >"$dir/updater"
    cp /etc.defaults/VERSION "$dir/VERSION"
    head -c 200K /dev/urandom >"$dir/hda1.tgz"
    head -c 20K /dev/urandom >"$dir/i211Tools.tgz"
    write_cksum_list "$dir" zImage rd.gz vendor grub_cksum.vorn
}

fill_factory() {
    local dir=$1
    mkdir -p "$dir/EFI/boot"
    head -c 300K /dev/urandom >"$dir/zImage"
    head -c 400K /dev/urandom >"$dir/rd.gz"
    printf 'menuentry "%s" { linux /zImage }\n' "$BOX_PRODUCTVERSION" >"$dir/EFI/boot/grub.conf"
    head -c 100K /dev/urandom >"$dir/EFI/boot/bootx64.efi"
    write_cksum_list "$dir/EFI/boot" grub.conf bootx64.efi
}

fill_system() {
    local dir=$1
    mkdir -p "$dir/etc.defaults"
    cp /etc.defaults/VERSION /etc.defaults/vorninfo.conf "$dir/etc.defaults/"
}

# $1: the build's bin directory (the updater and the sandbox's tools).
make_box() {
    local bin=$1
    mkdir -p /etc.defaults /var/log "$APPLIANCE_WORK"
    cat >/etc.defaults/vorninfo.conf <<CONF
unique="$BOX_UNIQUE"
os_name="ZEM"
support_emmc_boot="no"
support_dual_head="no"
usbunit="no"
CONF
    cat >/etc.defaults/VERSION <<VERSION
majorversion="6"
minorversion="2"
buildphase="3"
productversion="$BOX_PRODUCTVERSION"
buildnumber="$BOX_BUILDNUMBER"
VERSION
    # An installed system: the network-install environment has no "/initrd".
    mkdir -p /initrd
    # The kernel's entries: the boot lock's reference count of boot-partition
    # users and the board's hardware version.
    mount -t tmpfs -o size=1m,mode=0755 tmpfs /proc/sys/kernel
    echo 0 >/proc/sys/kernel/vorn_install_flag
    echo VX1000-j1 >/proc/sys/kernel/vorn_hw_version
    # No virtual-machine cluster runs on this box.
    mkdir -p /usr/vorn/etc/ccc
    echo 'runccc="no"' >/usr/vorn/etc/ccc/cccinfo.conf

    # The appliance's own tools: its cksum (the host's refuses "-o 3"), its
    # partition tool, asked "-l -uS -N<n> /dev/sda" for a partition's start
    # sector, size in sectors and type id (a 2.4 GB system partition), the
    # module tools of the BIOS step (not the host's kernel modules) and the
    # status dump. Only inside the sandbox.
    install -m 0755 "$bin/cksum-standin" /usr/bin/cksum
    mkdir -p /usr/vorn/sbin
    cat >/sbin/sfdisk <<'TOOL'
#!/bin/sh
[ "$1 $2 $4" = "-l -uS /dev/sda" ] || exit 1
case "$3" in
-N1) echo "2048 4980480 83 Linux" ;;
-N7) echo "9963520 1000000 83 Linux" ;;
*) exit 1 ;;
esac
TOOL
    printf '#!/bin/sh\nexit 0\n' >/sbin/insmod
    cp /sbin/insmod /sbin/rmmod
    cp /sbin/insmod /usr/vorn/sbin/vorn_system_dump
    chmod 0755 /sbin/sfdisk /sbin/insmod /sbin/rmmod /usr/vorn/sbin/vorn_system_dump

    attach_image /dev/vornboot1 16 ext2
    with_mounted /dev/vornboot1 fill_factory
    attach_image /dev/vornboot2 32 ext2
    with_mounted /dev/vornboot2 fill_boot
    attach_image /dev/sda1 $((64 + ARCHIVE_MB / 16)) ext4
    with_mounted /dev/sda1 fill_system

    mkdir -p "$VOLUME"
    mount -t tmpfs -o "size=$VOLUME_SIZE" tmpfs "$VOLUME"
}

# $1: the build's bin directory.
make_patch() {
    local bin=$1 root=$APPLIANCE_WORK/hda1-root extract_kb half=$((ARCHIVE_MB / 2))
    mkdir -p "$PATCH_DIR/packages"
    install -m 0755 "$bin/updater" "$PATCH_DIR/updater"
    head -c 4M /dev/urandom >"$PATCH_DIR/zImage"
    head -c 8M /dev/urandom >"$PATCH_DIR/rd.gz"
    printf 'grub checksum of %s\n' "$PATCH_PRODUCTVERSION" >"$PATCH_DIR/grub_cksum.vorn"
    head -c 1M /dev/urandom >"$PATCH_DIR/packages/VornPackage-$PATCH_PRODUCTVERSION.spk"
    head -c 512K /dev/urandom >"$PATCH_DIR/indexdb.txz"
    # The system archive: a root file system as an xz-compressed tar.
    mkdir -p "$root/etc.defaults" "$root/usr/lib" "$root/usr/share"
    printf 'productversion="%s"\nbuildnumber="%s"\n' "$PATCH_PRODUCTVERSION" \
        "$PATCH_BUILDNUMBER" >"$root/etc.defaults/VERSION"
    head -c "${half}M" /dev/urandom >"$root/usr/lib/libvorn.so"
    head -c "$((ARCHIVE_MB - half))M" \
        < <(yes "a line of the new system's text files, version $PATCH_PRODUCTVERSION") \
        >"$root/usr/share/texts"
    tar --owner=0 --group=0 -C "$root" -cf "$APPLIANCE_WORK/hda1.tar" .
    extract_kb=$((($(stat -c %s "$APPLIANCE_WORK/hda1.tar") + 1023) / 1024))
    xz -1 -T"$(nproc)" -c "$APPLIANCE_WORK/hda1.tar" >"$PATCH_DIR/hda1.tgz"
    rm -rf "$root" "$APPLIANCE_WORK/hda1.tar"
    cat >"$PATCH_DIR/VERSION" <<VERSION
unique="$BOX_UNIQUE"
majorversion="7"
minorversion="0"
buildphase="1"
productversion="$PATCH_PRODUCTVERSION"
buildnumber="$PATCH_BUILDNUMBER"
extractsize=$extract_kb
packageextractsize=1024
indexdbextractsize=512
vornhdpackimgextractsize=0
VERSION
    write_cksum_list "$PATCH_DIR" VERSION updater zImage rd.gz grub_cksum.vorn hda1.tgz indexdb.txz
}

describe_appliance() {
    echo "box:    model $BOX_UNIQUE, version $BOX_PRODUCTVERSION build $BOX_BUILDNUMBER," \
        "installed system (/initrd)"
    echo "        boot partition /dev/vornboot2 (ext2): $(with_mounted /dev/vornboot2 ls_dir)"
    echo "        factory partition /dev/vornboot1 (ext2): $(with_mounted /dev/vornboot1 ls_dir)"
    echo "        system partition /dev/sda1 (ext4), volume $VOLUME (tmpfs of $VOLUME_SIZE)"
    echo "patch:  $PATCH_DIR, version $PATCH_PRODUCTVERSION build $PATCH_BUILDNUMBER:" \
        "$(ls_dir "$PATCH_DIR")"
}

# The names in directory $1, "lost+found" left out.
ls_dir() {
    find "$1" -mindepth 1 -maxdepth 1 ! -name lost+found -printf '%f\n' | sort | tr '\n' ' '
}

# The files in directory $1 with their sizes in bytes and its directories
# with a "/", "lost+found" left out.
ls_sizes() {
    find "$1" -mindepth 1 -maxdepth 1 ! -name lost+found \( -type d -printf '%f/\n' -o -printf '%f (%s)\n' \) |
        sort | tr '\n' ' '
}

# The migration copy of the patch on the system partition mounted at $1, and
# whether the patch's updater accepts it as a recovery patch (its -a check).
migration_copy() {
    if [[ ! -d "$1/.vorn/patch" ]]; then
        echo "(none)"
        return
    fi
    ls_dir "$1/.vorn/patch"
    if "$PATCH_DIR/updater" -a "$1" >/dev/null 2>&1; then
        echo "- verifies against its checksum list"
    else
        echo "- does not verify against its checksum list"
    fi
}

# What the run left where the next boot looks: the boot partition, the
# volume with what is staged there and the migration copy of the patch on
# the system partition.
describe_results() {
    echo "boot partition /dev/vornboot2: $(with_mounted /dev/vornboot2 ls_sizes)"
    echo "volume $VOLUME:                $(ls_sizes "$VOLUME")"
    if [[ -f "$VOLUME/checksum.vorn" ]]; then
        echo "  its checksum list:           $(cat "$VOLUME/checksum.vorn")"
    fi
    echo "patch directory:               $(ls_dir "$PATCH_DIR")"
    echo "system partition /.vorn/patch: $(with_mounted /dev/sda1 migration_copy)"
}
