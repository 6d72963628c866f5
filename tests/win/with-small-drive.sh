#!/usr/bin/env bash
# Runs a Windows test with a tiny size-limited drive: a 256 KiB tmpfs (or, where tmpfs mounts are
# refused, a 1 MiB loop-mounted ext2 image) mounted as root and mapped as a drive letter in the
# prefix's dosdevices. The test finds the letter in GLOWDEX_SMALL_DRIVE;
# when the mount is not permitted here, GLOWDEX_SMALL_DRIVE_SKIP says why and the test skips.
# Usage: with-small-drive.sh PREFIX program.exe [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1"); shift
"$here/../../scripts/wine-run.sh" "$prefix"

work=$(mktemp -d "${TMPDIR:-/tmp}/glowdex-small-drive.XXXXXX")
mountpoint="$work/drive"
mkdir "$mountpoint"
link=""
cleanup() {
    [ -z "$link" ] || rm -f "$link"
    if mountpoint -q "$mountpoint"; then umount "$mountpoint" 2>/dev/null || umount -l "$mountpoint"; fi
    rm -rf "$work"
}
trap cleanup EXIT

mounted=0
if [ "$(id -u)" -ne 0 ]; then
    export GLOWDEX_SMALL_DRIVE_SKIP="mounting a size-limited file system needs root"
elif mount -t tmpfs -o size=256k,mode=0777 glowdex-small "$mountpoint" 2>"$work/error"; then
    mounted=1
elif command -v mkfs.ext2 >/dev/null && truncate -s 1M "$work/image" &&
     mkfs.ext2 -q -F -m 0 "$work/image" >/dev/null 2>&1 &&
     mount -o loop "$work/image" "$mountpoint" 2>>"$work/error"; then
    chmod 0777 "$mountpoint"
    mounted=1
else
    export GLOWDEX_SMALL_DRIVE_SKIP="neither a tmpfs nor a loop image can be mounted here: $(tr '\n' ' ' <"$work/error")"
fi
if [ "$mounted" = 1 ]; then
    for letter in r s t u v w x y; do
        if [ ! -e "$prefix/dosdevices/$letter:" ] && [ ! -L "$prefix/dosdevices/$letter:" ]; then
            link="$prefix/dosdevices/$letter:"
            ln -s "$mountpoint" "$link"
            export GLOWDEX_SMALL_DRIVE="${letter^^}:"
            break
        fi
    done
    [ -n "$link" ] || export GLOWDEX_SMALL_DRIVE_SKIP="no free drive letter in the prefix"
fi
"$here/../../scripts/wine-run.sh" "$prefix" "$@"
