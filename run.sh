#!/usr/bin/env bash
# Installs what is missing and builds the Windows executables. The wizard itself comes with a
# later change; until then this lists what was built.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
./scripts/setup.sh
./scripts/build.sh x86_64 i686
echo
echo "Windows executables:"
for b in i686 x86_64; do
    find "build/$b" -name '*.exe' -not -path '*/wineprefix/*' -not -path '*/CMakeFiles/*' -printf "  %p  %s bytes\n" | sort
done
