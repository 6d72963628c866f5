#!/usr/bin/env bash
# Configures and builds the named builds (native, x86_64, i686, fuzz) into build/<name>.
# Extra cmake arguments, e.g. build settings, come from GLOWDEX_CMAKE_ARGS:
#   GLOWDEX_CMAKE_ARGS="-DGLOWDEX_WEB_HOST=www.example.org" ./scripts/build.sh i686
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
read -r -a extra <<<"${GLOWDEX_CMAKE_ARGS:-}"
for b in "$@"; do
    echo "== building $b"
    args=()
    case "$b" in
    native) ;;
    # The libFuzzer targets: native, with Debian's clang, apart from the unit-test build.
    fuzz) args=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DGLOWDEX_FUZZ=ON) ;;
    # The shipped file: built for size, stripped, its symbols in glowdex-setup.exe.debug beside it.
    i686) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$b.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel) ;;
    *) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$b.cmake") ;;
    esac
    cmake -S "$root" -B "$root/build/$b" "${args[@]}" "${extra[@]}" >/dev/null
    cmake --build "$root/build/$b" -j"$jobs"
done
