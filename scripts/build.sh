#!/usr/bin/env bash
# Configures and builds the named builds (native, x86_64, i686) into build/<name>.
# Extra cmake arguments, e.g. build settings, come from GLOWDEX_CMAKE_ARGS:
#   GLOWDEX_CMAKE_ARGS="-DGLOWDEX_WEB_HOST=www.example.org" ./scripts/build.sh i686
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
read -r -a extra <<<"${GLOWDEX_CMAKE_ARGS:-}"
for b in "$@"; do
    echo "== building $b"
    args=()
    [ "$b" = native ] || args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$b.cmake")
    cmake -S "$root" -B "$root/build/$b" "${args[@]}" "${extra[@]}" >/dev/null
    cmake --build "$root/build/$b" -j"$jobs"
done
