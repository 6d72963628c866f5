#!/usr/bin/env bash
# Installs what is missing, builds the installer (the shipped i686 build and the x86_64 build of the
# same sources) and runs the x86_64 one under Wine, in a Wine prefix of its own. With a display
# (DISPLAY set) it shows the wizard to you. Without one it walks through a complete English
# installation by itself on a virtual display and saves a picture of every page.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
./scripts/setup.sh run
./scripts/build.sh x86_64 i686

setup_i686=build/i686/wizard/glowdex-setup.exe
setup_x64=build/x86_64/wizard/glowdex-setup.exe
# The log lands in the working folder; installed files, shortcuts and registry values in the prefix.
prefix="$root/build/x86_64/wineprefix-run"
work="$root/build/x86_64/run"
mkdir -p "$work"

where() {
    echo
    echo "The installer:"
    echo "  shipped (32-bit):  $root/$setup_i686  $(stat -c %s "$setup_i686") bytes"
    echo "  run here (64-bit): $root/$setup_x64  $(stat -c %s "$setup_x64") bytes"
    echo "The log:             $work/install_glowdex.log"
    echo "Installed files:     $prefix/drive_c/Program Files/Glowdex (and the rest of $prefix/drive_c)"
    echo "Registry values:     $prefix/user.reg, under [Software\\\\Nimbrel]"
}

if [ -n "${DISPLAY:-}" ]; then
    where
    echo
    echo "Starting the wizard on display $DISPLAY."
    # A walk-through without a display told Wine to draw title bars itself; a real desktop has a
    # window manager for that.
    if grep -qs '"Managed"="N"' "$prefix/user.reg"; then
        "$root/scripts/wine-run.sh" "$prefix" reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null
    fi
    cd "$work"
    exec "$root/scripts/wine-run.sh" "$prefix" "$root/$setup_x64"
fi

pictures="$work/screenshots"
rm -rf "$pictures"
mkdir -p "$pictures"
echo
echo "== No DISPLAY is set: walking through an English installation on a virtual display"
echo "   (set DISPLAY to use the wizard yourself)."
"$root/scripts/wine-run.sh" "$prefix" # makes the prefix first, so its start-up is not timed with the walk
# A virtual display has no window manager to draw title bars; Wine draws its own when told to.
"$root/scripts/wine-run.sh" "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
status=0
(cd "$work" && timeout 600 "$root/scripts/wine-run.sh" "$prefix" "$root/build/x86_64/tests/e2e/walkthrough.exe" \
    "Z:$root/$setup_x64" "Z:$pictures") || status=$?
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
if [ "$status" -ne 0 ]; then
    [ "$status" -ne 124 ] || echo "run.sh: the walk-through did not end within 10 minutes" >&2
    echo "run.sh: the walk-through failed (exit code $status); its last step above says where" >&2
    [ ! -f "$work/install_glowdex.log" ] || { echo "Last lines of the log:" >&2; tail -n 5 "$work/install_glowdex.log" >&2; }
    exit 1
fi
for bmp in "$pictures"/*.bmp; do
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
where
echo "Screenshots:         $pictures/"
ls "$pictures" | sed 's/^/                       /'
