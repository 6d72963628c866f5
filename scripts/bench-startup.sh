#!/usr/bin/env bash
# Builds the x86_64 installer and the minimal dialog program and prints, in one run under Wine, the
# ratio of their start-up times (process start to the first window shown).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/x86_64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
cmake --build "$root/build/x86_64" --target bench_startup -j2 | grep -v '^\[\|^Built target\|^Consolidate'
