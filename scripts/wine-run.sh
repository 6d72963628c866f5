#!/usr/bin/env bash
# Runs one Windows program under Wine 64-bit in the given throwaway prefix, quiet and offline.
# Usage: wine-run.sh PREFIX [program.exe [args...]]; without a program it only makes the prefix.
# Without a DISPLAY it brings its own Xvfb.
set -euo pipefail
export WINEPREFIX=$(realpath -m "$1"); shift
export WINEDEBUG=-all
# winemenubuilder would mirror every shortcut a test writes into the host desktop's menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# Wine links the Windows user's Desktop and Documents to folders of $HOME when they exist; a home
# inside the prefix keeps every test away from the real user's files.
export HOME="$WINEPREFIX/home"
mkdir -p "$HOME"
# A prefix is ready once Wine's own libraries are in it. Its first start can fail on a loaded
# machine, leaving a prefix without them ("could not load kernel32.dll"): it is made again, once.
ready() { [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; }
for attempt in 1 2; do
    ready && break
    [ "$attempt" = 1 ] || { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; mkdir -p "$HOME"; }
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
done
[ $# -gt 0 ] || exit 0
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
fi
exec wine "$@"
