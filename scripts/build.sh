#!/usr/bin/env bash
# Configures and builds the named builds (native, x86_64, i686) into build/<name>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
for b in "$@"; do
    echo "== building $b"
    args=()
    [ "$b" = native ] || args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$b.cmake")
    cmake -S "$root" -B "$root/build/$b" "${args[@]}" >/dev/null
    cmake --build "$root/build/$b" -j"$jobs"
done
