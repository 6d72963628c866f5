#!/usr/bin/env bash
# Sends 32-bit x86 ELF programs (32-bit Wine's loader and its processes) to qemu's user-mode
# emulator, for machines whose processors cannot run 32-bit code themselves. Registers again on
# every call: a restart forgets the entry, and an entry left by an older qemu may point at a
# removed file. A newer entry takes precedence over an older one of another name. Needs root (or sudo).
set -euo pipefail
qemu=/usr/bin/qemu-i386
dir=/proc/sys/fs/binfmt_misc
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
[ -x "$qemu" ] || { echo "binfmt-i386.sh: $qemu is missing (package qemu-user)" >&2; exit 1; }
if [ ! -e "$dir/register" ]; then
    "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$dir" ||
        { echo "binfmt-i386.sh: cannot mount binfmt_misc on $dir" >&2; exit 1; }
fi
# The ELF header of an i386 executable or shared object (e_type 2 or 3, e_machine 3), as qemu's
# own registration script gives it.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
for name in glowdex-i386; do
    if [ -e "$dir/$name" ]; then
        echo -1 | "${sudo_cmd[@]}" tee "$dir/$name" >/dev/null
    fi
done
# F: the kernel opens qemu now, so the entry also works inside chroots and other mount namespaces.
echo ":glowdex-i386:M::$magic:$mask:$qemu:F" | "${sudo_cmd[@]}" tee "$dir/register" >/dev/null ||
    { echo "binfmt-i386.sh: the kernel refused the binfmt_misc entry for $qemu" >&2; exit 1; }
echo "== i386 programs run through $qemu"
