#!/usr/bin/env bash
# Builds the shipped i686 installer (only it) and prints its size with and without the payload
# resources and the uninstaller's, each against its goal with the margin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/i686" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$root/build/i686" --target bench_size -j2 | grep -v '^\[\|^Built target\|^Consolidate'
