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

# One Xvfb for the whole run, on a display number nobody uses: Xvfb itself picks a free one and
# says which once it accepts connections, so two runs started together never share a display.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"; WINEPREFIX="$root/build/x86_64/wineprefix" wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 300); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"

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
