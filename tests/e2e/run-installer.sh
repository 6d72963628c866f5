#!/usr/bin/env bash
# Runs an end-to-end test executable against another installer or uninstaller file (the shipped
# 32-bit one), in its own Wine prefix.
# Usage: run-installer.sh INSTALLER PREFIX TEST_EXE [test arguments...]
# Exits 77 (skipped) when INSTALLER is missing.
set -euo pipefail
installer=$1 prefix=$2; shift 2
if [ ! -f "$installer" ]; then
    echo "skipped: $installer is missing; build it first (./scripts/build.sh i686)"
    exit 77
fi
# Wine passes the environment on; the driver reads the installer's Windows path from it.
export GLOWDEX_E2E_SETUP="Z:$(realpath "$installer" | tr / '\\')"
exec "$(dirname "$0")/../../scripts/wine-run.sh" "$prefix" "$@"
