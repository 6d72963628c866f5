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
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
fi
[ $# -gt 0 ] || exit 0
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
fi
exec wine "$@"
