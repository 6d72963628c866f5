#!/usr/bin/env bash
# Installs what is missing, builds the native, x86_64, i686 and fuzz builds, and runs every test:
# native unit tests directly, each fuzz target over its committed corpus, Windows tests under
# Wine with an Xvfb display of their own; the end-to-end walks also run against the shipped i686 file.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
./scripts/setup.sh
jobs=$(nproc)

./scripts/build.sh native x86_64 i686 fuzz

# One Xvfb for the whole run, on a display number nobody uses.
display=""
for n in $(seq 91 150); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; WINEPREFIX="$root/build/x86_64/wineprefix" wineserver -k 2>/dev/null || true' EXIT
export DISPLAY="$display"

# A fresh prefix for every run, created before the tests so they do not race to make it.
prefix="$root/build/x86_64/wineprefix"
rm -rf "$prefix" "$root/build/x86_64/wineprefix-e2e" "$root/build/x86_64/wineprefix-e2e-i686"
echo "== creating Wine prefix $prefix"
./scripts/wine-run.sh "$prefix"

status=0
echo "== native unit tests"
ctest --test-dir build/native --output-on-failure -j"$jobs" || status=1
echo "== fuzz targets over their committed corpus"
ctest --test-dir build/fuzz --output-on-failure -j"$jobs" || status=1
echo "== Windows tests under Wine"
ctest --test-dir build/x86_64 --output-on-failure -j"$jobs" || status=1
exit $status
