#!/usr/bin/env bash
# Prints, in one run under Wine, the ratio of the installer's start-up time (process start to the
# first window shown) to a minimal dialog program's.
# Usage: bench-startup.sh [i686|x86_64]
#   i686 (the default): the shipped 32-bit installer and the minimal programs of the same i686
#   build, on Wine's 32-bit side (emulated by qemu on machines without 32-bit execution), timed by
#   the x86_64 build's bench program. x86_64: the 64-bit twin and its own minimal programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-i686}
quiet() { grep -v '^\[\|^Built target\|^Consolidate\|^lto-wrapper' || true; }
cmake -S "$root" -B "$root/build/x86_64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
case "$arch" in
x86_64)
    cmake --build "$root/build/x86_64" --target bench_startup -j2 | quiet
    ;;
i686)
    cmake -S "$root" -B "$root/build/i686" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
    cmake --build "$root/build/i686" --target glowdex-setup minimal_dialog minimal_dialog_like -j2 | quiet
    cmake --build "$root/build/x86_64" --target startup_bench -j2 | quiet
    windows() { echo "Z:$(realpath "$1" | tr / '\\')"; }
    "$root/scripts/wine-run.sh" "$root/build/x86_64/bench-wineprefix" "$root/build/x86_64/bench/startup_bench.exe" \
        "$(windows "$root/build/i686/wizard/glowdex-setup.exe")" \
        "$(windows "$root/build/i686/bench/minimal_dialog.exe")" \
        "$(windows "$root/build/i686/bench/minimal_dialog_like.exe")"
    ;;
*)
    echo "usage: $0 [i686|x86_64]" >&2
    exit 2
    ;;
esac
