# The simulated appliance of the main-job command, sourced inside the
# appliance sandbox (never on the host: it writes the appliance's real paths).
# One place for the box and the patch: the box's files, its boot device and
# system partition as real loop-device images, its partition tool, a data
# volume, and a patch with its checksum list.

# The running system: an installed box of version 6.2.4, build 25556.
BOX_UNIQUE=vorn_x86_v1000
BOX_PRODUCTVERSION=6.2.4
BOX_BUILDNUMBER=25556
VOLUME=/volume1
VOLUME_SIZE=1g
# The boot device (boot and factory partition) and the system partition.
BOOT_SIZE=32M
SYSTEM_SIZE=256M
IMAGES=/tmp/appliance-images
# The patch: version 7.0, build 40000, unpacked on the volume.
PATCH_DIR=$VOLUME/upd@te
PATCH_PRODUCTVERSION=7.0
PATCH_BUILDNUMBER=40000

# Attaches an image with a new file system to a loop device under an
# appliance device name. $1 image, $2 size, $3 file system (ext2, ext4), $4
# the device node. The sandbox releases the loop device when it ends.
attach_partition() {
    local image=$1 size=$2 fstype=$3 node=$4 loop dev
    mkdir -p "$(dirname "$image")"
    truncate -s "$size" "$image"
    "mkfs.$fstype" -q -F "$image"
    loop=$(losetup -f --show "$image")
    echo "$loop" >>/run/appliance-sandbox/loops
    dev=$(cat "/sys/block/${loop#/dev/}/dev")
    mknod "$node" b "${dev%:*}" "${dev#*:}"
}

# Runs "$@" with the partition $1 mounted at a directory of its own, given as
# $MNT.
with_partition() {
    local node=$1
    shift
    MNT=$(mktemp -d)
    mount "$node" "$MNT"
    "$@"
    umount "$MNT"
    rmdir "$MNT"
}

# The checksum-list entry of the file $2 of the directory $1, as the patch's
# build writes it: the cksum tool's line, the size plus a sample position in
# the middle of the file, and the sum of the four bytes there.
cksum_entry() {
    local dir=$1 name=$2 line size pos sum=0 byte
    line=$(cd "$dir" && /usr/bin/cksum -o 3 "$name")
    size=$(stat -c %s "$dir/$name")
    pos=$((size / 2))
    ((pos + 3 >= size)) && pos=0
    for byte in $(od -An -tu1 -j "$pos" -N4 "$dir/$name"); do
        sum=$((sum + byte))
    done
    ((size == 0)) && sum=2767
    printf '%s %d %d\n' "$line" $((size + pos)) "$sum"
}

# Writes the checksum list of the directory $1 for the files $2...
write_cksum_list() {
    local dir=$1 name
    shift
    for name in "$@"; do
        cksum_entry "$dir" "$name"
    done >"$dir/checksum.vorn"
}

old_boot_files() {
    head -c 3M /dev/urandom >"$MNT/zImage"
    head -c 6M /dev/urandom >"$MNT/rd.gz"
    printf 'grub checksum of %s\n' "$BOX_PRODUCTVERSION" >"$MNT/grub_cksum.vorn"
    write_cksum_list "$MNT" zImage rd.gz grub_cksum.vorn
    # An obsolete tool archive that the upgrade removes.
    printf 'old tools\n' >"$MNT/i211Tools.tgz"
}

factory_files() {
    mkdir -p "$MNT/EFI/boot"
}

# The boot device: the boot partition "/dev/vornboot2" with the running
# system's boot files and their list, the factory partition "/dev/vornboot1"
# with its EFI boot directory; and the system partition "/dev/sda1", with the
# partition tool that tells its size (2.4 GB) and that of the partition
# behind it.
make_disks() {
    attach_partition "$IMAGES/vornboot2.img" "$BOOT_SIZE" ext2 /dev/vornboot2
    attach_partition "$IMAGES/vornboot1.img" "$BOOT_SIZE" ext2 /dev/vornboot1
    with_partition /dev/vornboot2 old_boot_files
    with_partition /dev/vornboot1 factory_files
    attach_partition "$IMAGES/sda1.img" "$SYSTEM_SIZE" ext4 /dev/sda1
    cat >/sbin/sfdisk <<'TOOL'
#!/bin/sh
# The appliance's partition tool, asked "-l -uS -N<n> /dev/sda": start sector,
# size in sectors, type id, the rest.
[ "$1 $2 $4" = "-l -uS /dev/sda" ] || exit 1
case "$3" in
-N1) echo "2048 4980480 83 Linux" ;;
-N7) echo "9437184 1000 83 Linux" ;;
*) exit 1 ;;
esac
TOOL
    chmod 0755 /sbin/sfdisk
}

# $1: the build's bin directory (the updater and the sandbox's tools).
make_box() {
    local bin=$1
    mkdir -p /etc.defaults /var/log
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
    mkdir -p "$VOLUME"
    mount -t tmpfs -o "size=$VOLUME_SIZE" tmpfs "$VOLUME"
    # The appliance's cksum (the host's refuses "-o 3"); only inside the sandbox.
    install -m 0755 "$bin/cksum-standin" /usr/bin/cksum
    # The kernel's entries: the board's hardware version (a model that needs
    # no factory upgrade) and the install flag that the boot lock writes.
    mount -t tmpfs -o size=1m tmpfs /proc/sys/kernel
    echo VS960-j2 >/proc/sys/kernel/vorn_hw_version
    : >/proc/sys/kernel/vorn_install_flag
    # The BIOS step loads and unloads its flashing module: not the host's
    # kernel modules.
    printf '#!/bin/sh\nexit 0\n' >/sbin/insmod
    printf '#!/bin/sh\nexit 0\n' >/sbin/rmmod
    chmod 0755 /sbin/insmod /sbin/rmmod
    make_disks
}

# $1: the build's bin directory.
make_patch() {
    local bin=$1 staging
    mkdir -p "$PATCH_DIR"
    install -m 0755 "$bin/updater" "$PATCH_DIR/updater"
    head -c 4M /dev/urandom >"$PATCH_DIR/zImage"
    head -c 8M /dev/urandom | gzip -1 >"$PATCH_DIR/rd.gz"
    printf 'grub checksum of %s\n' "$PATCH_PRODUCTVERSION" >"$PATCH_DIR/grub_cksum.vorn"
    # The system archive: a small root file system.
    staging=$(mktemp -d)
    mkdir -p "$staging/etc.defaults" "$staging/usr/bin"
    printf 'productversion="%s"\nbuildnumber="%s"\n' "$PATCH_PRODUCTVERSION" \
        "$PATCH_BUILDNUMBER" >"$staging/etc.defaults/VERSION"
    head -c 2M /dev/urandom >"$staging/usr/bin/tool"
    # xz-compressed, as the next boot and the staging take it.
    tar -C "$staging" -cf - . | xz -1 >"$PATCH_DIR/hda1.tgz"
    local extract_kb
    extract_kb=$(du -sk "$staging" | cut -f1)
    rm -rf "$staging"
    cat >"$PATCH_DIR/VERSION" <<VERSION
unique="$BOX_UNIQUE"
majorversion="7"
minorversion="0"
buildphase="1"
productversion="$PATCH_PRODUCTVERSION"
buildnumber="$PATCH_BUILDNUMBER"
extractsize=$extract_kb
packageextractsize=0
indexdbextractsize=0
vornhdpackimgextractsize=0
VERSION
    write_cksum_list "$PATCH_DIR" zImage rd.gz grub_cksum.vorn VERSION updater hda1.tgz
}

describe_appliance() {
    echo "box:    model $BOX_UNIQUE, version $BOX_PRODUCTVERSION build $BOX_BUILDNUMBER," \
        "installed system (/initrd), volume $VOLUME (tmpfs of $VOLUME_SIZE)," \
        "boot device /dev/vornboot1 and /dev/vornboot2 (ext2 images of $BOOT_SIZE)," \
        "system partition /dev/sda1 (ext4 image of $SYSTEM_SIZE)"
    echo "patch:  $PATCH_DIR, version $PATCH_PRODUCTVERSION build $PATCH_BUILDNUMBER:" \
        "$(cd "$PATCH_DIR" && echo *)"
}
