#!/usr/bin/env bash
# Runs one Windows program under Wine 64-bit in the given throwaway prefix, quiet and offline.
# Usage: wine-run.sh PREFIX program.exe [args...]. Without a DISPLAY it brings its own Xvfb.
set -euo pipefail
export WINEPREFIX=$(realpath -m "$1"); shift
export WINEDEBUG=-all
# winemenubuilder would mirror every shortcut a test writes into the host desktop's menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
fi
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
fi
exec wine "$@"
