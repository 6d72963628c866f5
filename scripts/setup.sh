#!/usr/bin/env bash
# Installs everything the builds and tests need on a Debian 12 machine, then builds the MinGW
# copies of pugixml and GoogleTest into .deps/. Safe to run again: finished steps are skipped.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"

packages=(build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libpugixml-dev
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 xvfb xauth dpkg-dev ca-certificates
          python3 x11-utils clang-14 libclang-rt-14-dev zlib1g-dev curl)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# pugixml for MinGW is built from Debian's source package, which needs a deb-src entry.
need_src=0
[ -f "$deps/src/pugixml.stamp" ] || need_src=1
# The entry is derived from the machine's own apt sources, so it names whatever mirror they use.
if [ "$need_src" = 1 ] && ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && \
   ! grep -rqs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    stanzas=$(for f in /etc/apt/sources.list.d/*.sources; do
                  [ -f "$f" ] && sed -E 's/^Types:.*/Types: deb-src/' "$f" && echo
              done)
    lines=$(for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
                [ -f "$f" ] && sed -nE 's/^deb[[:space:]]+/deb-src /p' "$f"
            done)
    [ -z "$stanzas" ] ||
        printf '%s\n' "$stanzas" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/glowdex-deb-src.sources >/dev/null
    [ -z "$lines" ] ||
        printf '%s\n' "$lines" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/glowdex-deb-src.list >/dev/null
    missing+=(__update__)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing packages: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -q
    real=()
    for p in "${missing[@]}"; do [ "$p" = __update__ ] || real+=("$p"); done
    if [ ${#real[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${real[@]}"
    fi
fi

mkdir -p "$deps/src"
if [ ! -f "$deps/src/pugixml.stamp" ]; then
    echo "== fetching pugixml source package"
    (cd "$deps/src" && rm -rf pugixml-* pugixml_* && apt-get source -q --download-only pugixml &&
     dpkg-source -x --no-check pugixml_*.dsc pugixml-src >/dev/null)
    touch "$deps/src/pugixml.stamp"
fi

# Build pugixml and GoogleTest once per MinGW target, with the -posix compilers.
for arch in x86_64 i686; do
    prefix="$deps/$arch"
    tc="$root/cmake/mingw-$arch.cmake"
    if [ ! -f "$prefix/pugixml.stamp" ]; then
        echo "== building pugixml for $arch"
        cmake -S "$deps/src/pugixml-src" -B "$deps/build/pugixml-$arch" -DCMAKE_TOOLCHAIN_FILE="$tc" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
            -DPUGIXML_BUILD_TESTS=OFF >/dev/null
        cmake --build "$deps/build/pugixml-$arch" -j"$(nproc)" >/dev/null
        cmake --install "$deps/build/pugixml-$arch" >/dev/null
        touch "$prefix/pugixml.stamp"
    fi
    if [ ! -f "$prefix/gtest.stamp" ]; then
        echo "== building GoogleTest for $arch"
        cmake -S /usr/src/googletest -B "$deps/build/gtest-$arch" -DCMAKE_TOOLCHAIN_FILE="$tc" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
            -Dgtest_disable_pthreads=OFF -DCMAKE_CXX_FLAGS="-static" >/dev/null
        cmake --build "$deps/build/gtest-$arch" -j"$(nproc)" >/dev/null
        cmake --install "$deps/build/gtest-$arch" >/dev/null
        touch "$prefix/gtest.stamp"
    fi
done
echo "== dependencies ready in $deps"
