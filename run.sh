#!/usr/bin/env bash
# Installs what is missing, builds the installer (the shipped i686 build and the x86_64 build of the
# same sources) and starts the x86_64 one under Wine, in a Wine prefix of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
./scripts/setup.sh run
./scripts/build.sh x86_64 i686
echo
echo "The installer:"
echo "  shipped (32-bit): build/i686/wizard/glowdex-setup.exe  $(stat -c %s build/i686/wizard/glowdex-setup.exe) bytes"
echo "  run here (64-bit): build/x86_64/wizard/glowdex-setup.exe  $(stat -c %s build/x86_64/wizard/glowdex-setup.exe) bytes"

# The log lands in the working folder; installed files, shortcuts and registry values in the prefix.
prefix="$root/build/x86_64/wineprefix-run"
work="$root/build/x86_64/run"
mkdir -p "$work"
echo
echo "Starting it under Wine (prefix $prefix, log $work/install_glowdex.log)."
[ -n "${DISPLAY:-}" ] || echo "No DISPLAY is set: it runs on a virtual display nobody sees; set DISPLAY to use it."
cd "$work"
exec "$root/scripts/wine-run.sh" "$prefix" "$root/build/x86_64/wizard/glowdex-setup.exe"
