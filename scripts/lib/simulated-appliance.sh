# The simulated appliance of the main-job command, sourced inside the
# appliance sandbox (never on the host: it writes the appliance's real paths).
# One place for the box and the patch, so that fuller simulations (boot
# partitions, system partition) extend these functions.

# The running system: an installed box of version 6.2.4, build 25556.
BOX_UNIQUE=vorn_x86_v1000
BOX_PRODUCTVERSION=6.2.4
BOX_BUILDNUMBER=25556
VOLUME=/volume1
VOLUME_SIZE=1g
# The patch: version 7.0, build 40000, unpacked on the volume.
PATCH_DIR=$VOLUME/upd@te
PATCH_PRODUCTVERSION=7.0
PATCH_BUILDNUMBER=40000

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
    tar -C "$staging" -czf "$PATCH_DIR/hda1.tgz" .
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
}

describe_appliance() {
    echo "box:    model $BOX_UNIQUE, version $BOX_PRODUCTVERSION build $BOX_BUILDNUMBER," \
        "installed system (/initrd), volume $VOLUME (tmpfs of $VOLUME_SIZE)"
    echo "patch:  $PATCH_DIR, version $PATCH_PRODUCTVERSION build $PATCH_BUILDNUMBER:" \
        "$(cd "$PATCH_DIR" && echo *)"
}
