#!/usr/bin/env bash
# A whole upgrade of the simulated appliance (scripts/lib/simulated-appliance.sh)
# with a 512 MiB system archive, against the I/O floor measured in the same
# run: copying the patch's files once, decompressing the archive once, one
# cksum over the result, and the 5-second wait before the boot partition is
# verified. Prints the floor's parts, the upgrade's time,
# "RATIO upgrade <upgrade / floor>" and "PEAK_RSS_MIB upgrade <the updater's
# peak resident memory>".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:?run through bench/run}
export ARCHIVE_MB=${UPGRADE_BENCH_ARCHIVE_MB:-512}
export VOLUME_SIZE=$((3 * ARCHIVE_MB + 512))m
# shellcheck source=../scripts/lib/simulated-appliance.sh
. "$root/scripts/lib/simulated-appliance.sh"

echo "setting up: a box and a patch with a ${ARCHIVE_MB} MiB system archive"
make_box "$bin"
make_patch "$bin"

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN {printf "%.3f", ns / 1e9}'; }

# The floor, on a copy of the patch on the same volume.
floor_dir=$VOLUME/floor
t0=$(now)
cp -r "$PATCH_DIR" "$floor_dir"
t1=$(now)
xz -dc "$floor_dir/hda1.tgz" >"$VOLUME/floor.tar"
t2=$(now)
/usr/bin/cksum -o 3 "$VOLUME/floor.tar" >/dev/null
t3=$(now)
rm -rf "$floor_dir" "$VOLUME/floor.tar"
wait_ns=$((5 * 1000000000))
cp_ns=$((t1 - t0))
xz_ns=$((t2 - t1))
cksum_ns=$((t3 - t2))
floor_ns=$((cp_ns + xz_ns + cksum_ns + wait_ns))

# The upgrade, as the tooling starts it; its peak resident memory is read
# until it ends (the high-water mark only grows).
hwm_kb=0
start=$(now)
(cd / && exec "$PATCH_DIR/updater") &
pid=$!
while [[ -r /proc/$pid/status ]]; do
    kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [[ -n "$kb" ]] && ((kb > hwm_kb)) && hwm_kb=$kb
    grep -q '^State:.*zombie' "/proc/$pid/status" 2>/dev/null && break
    sleep 0.02
done
status=0
wait "$pid" || status=$?
end=$(now)
upgrade_ns=$((end - start))
if ((status != 0)); then
    echo "upgrade.sh: the upgrade failed with exit status $status" \
        "(progress: $(cat /tmp/update.progress 2>/dev/null))" >&2
    exit 1
fi

echo "floor: cp of the patch $(seconds $cp_ns) s, xz -dc $(seconds $xz_ns) s," \
    "cksum $(seconds $cksum_ns) s, verification wait $(seconds $wait_ns) s:" \
    "$(seconds $floor_ns) s"
echo "upgrade: $(seconds $upgrade_ns) s, progress $(tr -s ' ' </tmp/update.progress)"
awk -v u="$upgrade_ns" -v f="$floor_ns" 'BEGIN {printf "RATIO upgrade %.3f\n", u / f}'
awk -v kb="$hwm_kb" 'BEGIN {printf "PEAK_RSS_MIB upgrade %.1f\n", kb / 1024}'
