#!/usr/bin/env bash
# Installs everything the builds and tests need on a Debian 12 machine, fetches pugixml's Debian
# source package (the Windows and fuzz builds compile it themselves), builds zlib's inflate and the
# LZMA decoder (from the 7zip source package) and the MinGW copies of GoogleTest into .deps/. Safe
# to run again: finished steps are skipped.
#
#   setup.sh [run|test]   run: what ./run.sh needs; test (the default): everything ./test.sh needs,
#                         including the 32-bit Wine that runs the shipped installer through qemu
#
# Every step says what it does; a step that fails names itself and the command that failed.
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
profile=${1:-test}
case "$profile" in run | test) ;; *) echo "usage: $0 [run|test]" >&2; exit 2 ;; esac

step_name="start"
step() { step_name="$1"; echo "== $1"; }
fail() { echo "setup.sh: step \"$step_name\" failed: $*" >&2; exit 1; }
# Only the script's own shell reports, not each command substitution the failure passes through.
trap 'rc=$?; [ "$BASHPID" != "$$" ] || echo "setup.sh: step \"$step_name\" failed: \"$BASH_COMMAND\" exited with $rc (line $LINENO)" >&2; exit $rc' ERR

packages=(build-essential cmake pkg-config libpugixml-dev googletest
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 xvfb xauth x11-utils imagemagick
          dpkg-dev ca-certificates python3 curl)
if [ "$profile" = test ]; then
    packages+=(libgtest-dev libgmock-dev clang-14 libclang-rt-14-dev zlib1g-dev osslsigncode openssl)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { step "checking rights"; fail "not root and no sudo: run as root or install sudo"; }
    sudo_cmd=(sudo)
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The Debian entries of the machine's own apt sources, in both layouts of Debian 12: deb822 stanzas
# in *.sources files and one-line entries in sources.list and *.list. Only entries for a bookworm
# suite are taken, so a third-party repository (which may serve no sources) is never copied. The
# output names whatever mirror the machine already uses; this script names none.
debian_stanzas() { # prints deb822 stanzas of Debian entries with Types set to $1 and Suites to $2 (or kept)
    local types=$1 suites=${2:-} f
    shopt -s nullglob
    for f in /etc/apt/sources.list.d/*.sources; do
        awk -v types="$types" -v suites="$suites" '
            function flush() {
                if (n && deb && bookworm) { for (i = 1; i <= n; i++) print lines[i]; print "" }
                n = 0; deb = 0; bookworm = 0
            }
            /^[[:space:]]*$/ { flush(); next }
            /^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); lines[++n] = "Types: " types; next }
            /^Suites:/ { bookworm = ($0 ~ /[[:space:]]bookworm([[:space:]]|$)/)
                         lines[++n] = (suites == "" ? $0 : "Suites: " suites); next }
            { lines[++n] = $0 }
            END { flush() }' "$f"
    done
    shopt -u nullglob
}
debian_lines() { # prints one-line entries of Debian's bookworm suite as $1 (deb or deb-src) for suite $2 (or kept)
    local type=$1 suite=${2:-} f
    shopt -s nullglob
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v type="$type" -v suite="$suite" '
            $1 == "deb" {
                i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) != "bookworm") next
                if (suite != "") $(i + 1) = suite
                $1 = type; print }' "$f"
    done
    shopt -u nullglob
}
add_source() { # writes entries (deb822 or one-line) into a file of ours, unless an equal file is there
    local file=$1 text=$2
    [ -n "$text" ] || return 1
    if [ ! -f "$file" ] || [ "$(cat "$file")" != "$text" ]; then
        printf '%s\n' "$text" | "${sudo_cmd[@]}" tee "$file" >/dev/null
    fi
}

need_update=0
# pugixml, zlib and the LZMA decoder for the Windows builds come from Debian's source packages,
# which need a deb-src entry.
if { [ ! -f "$deps/src/pugixml.stamp" ] || [ ! -f "$deps/src/zlib.stamp" ] || [ ! -f "$deps/src/7zip.stamp" ]; } && ! grep -rqsE '^Types:.*deb-src|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    step "adding deb-src entries derived from this machine's apt sources"
    stanzas=$(debian_stanzas deb-src)
    lines=$(debian_lines deb-src)
    [ -n "$stanzas$lines" ] || fail "no Debian bookworm entry in /etc/apt/sources.list or /etc/apt/sources.list.d/ to derive a deb-src entry from"
    [ -z "$stanzas" ] || add_source /etc/apt/sources.list.d/glowdex-deb-src.sources "$stanzas"
    [ -z "$lines" ] || add_source /etc/apt/sources.list.d/glowdex-deb-src.list "$lines"
    need_update=1
fi

if [ "$profile" = test ]; then
    # The shipped 32-bit installer runs in 32-bit Wine through qemu's user-mode emulation. Debian 12's
    # own qemu 7.2 spends about a minute starting each Wine process and mishandles its signals;
    # the one from bookworm-backports works.
    if ! grep -rqsE 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        step "adding a bookworm-backports entry derived from this machine's apt sources"
        stanzas=$(debian_stanzas deb bookworm-backports)
        lines=$(debian_lines deb bookworm-backports)
        [ -n "$stanzas$lines" ] || fail "no Debian bookworm entry to derive a bookworm-backports entry from"
        # One entry is enough: several stanzas naming the same mirror would only repeat it.
        if [ -n "$stanzas" ]; then
            add_source /etc/apt/sources.list.d/glowdex-backports.sources "$(printf '%s\n' "$stanzas" | awk 'BEGIN{RS="";ORS="\n\n"} NR==1')"
        else
            add_source /etc/apt/sources.list.d/glowdex-backports.list "$(printf '%s\n' "$lines" | head -n1)"
        fi
        need_update=1
    fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        step "adding the i386 architecture for 32-bit Wine"
        "${sudo_cmd[@]}" dpkg --add-architecture i386
        need_update=1
    fi
fi

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
backports=()
if [ "$profile" = test ]; then
    installed wine32:i386 || missing+=(wine32:i386)
    qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
    case "$qemu_version" in 1:[1-9][0-9]*) ;; *) backports=(qemu-user) ;; esac
fi

if [ ${#missing[@]} -gt 0 ] || [ ${#backports[@]} -gt 0 ] || [ "$need_update" = 1 ]; then
    step "updating apt's package lists"
    "${sudo_cmd[@]}" apt-get update -q || fail "apt-get update failed: check the network and /etc/apt/sources.list.d/"
fi
if [ ${#missing[@]} -gt 0 ]; then
    step "installing packages: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" ||
        fail "apt-get install of ${missing[*]} failed"
fi
if [ ${#backports[@]} -gt 0 ]; then
    step "installing ${backports[*]} from bookworm-backports"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
        -t bookworm-backports "${backports[@]}" || fail "apt-get install -t bookworm-backports ${backports[*]} failed"
fi

if [ "$profile" = test ]; then
    "$root/scripts/binfmt-i386.sh" || { step_name="registering qemu for i386 programs"; fail "see the message above"; }
fi

# The download's TLS tests reach their local server by the name its certificate carries,
# "localhost"; a minimal system (a container, a fresh chroot) may not name it.
if [ "$profile" = test ] && ! grep -qsE '^[[:space:]]*127\.0\.0\.1[[:space:]]+(.*[[:space:]])?localhost([[:space:]]|$)' /etc/hosts; then
    step "naming localhost in /etc/hosts"
    echo "127.0.0.1 localhost" | "${sudo_cmd[@]}" tee -a /etc/hosts >/dev/null
fi

mkdir -p "$deps/src"
# Fetches Debian's source package $1 and unpacks it into .deps/src/$1-src, once.
fetch_debian_source() {
    local package=$1
    [ ! -f "$deps/src/$package.stamp" ] || return 0
    step "fetching $package's Debian source package"
    (cd "$deps/src" && rm -rf "$package-src" "$package"_* && apt-get source -q --download-only "$package" &&
        dpkg-source -x --no-check "$package"_*.dsc "$package-src" >/dev/null) ||
        fail "apt-get source $package failed: is a deb-src entry in apt's sources and 'apt-get update' done?"
    touch "$deps/src/$package.stamp"
}
fetch_debian_source pugixml

# Build GoogleTest once per MinGW target, with the -posix compilers.
cmake_quiet() { # runs cmake, showing its output only when it fails
    local log
    log=$(mktemp)
    if ! cmake "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}
for arch in x86_64 i686; do
    prefix="$deps/$arch"
    tc="$root/cmake/mingw-$arch.cmake"
    if [ ! -f "$prefix/gtest.stamp" ]; then
        step "building GoogleTest for $arch"
        cmake_quiet -S /usr/src/googletest -B "$deps/build/gtest-$arch" -DCMAKE_TOOLCHAIN_FILE="$tc" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
            -Dgtest_disable_pthreads=OFF -DCMAKE_CXX_FLAGS="-static"
        cmake_quiet --build "$deps/build/gtest-$arch" -j"$(nproc)"
        cmake_quiet --install "$deps/build/gtest-$arch"
        touch "$prefix/gtest.stamp"
    fi
done
# mingw_source_package PACKAGE [PROJECT [CMAKE_ARGS...]]
# Fetches Debian's source package PACKAGE into .deps/src/PACKAGE-src (once), then builds the CMake
# project PROJECT (default: the unpacked sources themselves) with each MinGW toolchain and installs it
# into .deps/<arch>. A project of ours around the sources is told where they are by CMAKE_ARGS.
mingw_source_package() {
    local package=$1 project=${2:-$deps/src/$1-src} arch prefix
    shift $(($# < 2 ? $# : 2))
    fetch_debian_source "$package"
    # The stamp holds what the build was made from, so a changed project or option builds it again.
    local made_from
    made_from=$(cat "$project/CMakeLists.txt" <(printf '%s\n' "$@") | sha256sum)
    for arch in x86_64 i686; do
        prefix="$deps/$arch"
        [ "$(cat "$prefix/$package.stamp" 2>/dev/null)" != "$made_from" ] || continue
        step "building $package for $arch"
        cmake_quiet -S "$project" -B "$deps/build/$package-$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
        cmake_quiet --build "$deps/build/$package-$arch" -j"$(nproc)"
        cmake_quiet --install "$deps/build/$package-$arch"
        printf '%s\n' "$made_from" >"$prefix/$package.stamp"
    done
}

# The download's decoder: zlib's inflate, from Debian's zlib sources.
mingw_source_package zlib "$root/cmake/zlib-inflate" -DZLIB_SOURCE="$deps/src/zlib-src"
# The payload's LZMA decoder: the LZMA SDK's, from the 7zip sources (the native and fuzz builds compile
# the same file themselves).
mingw_source_package 7zip "$root/cmake/lzma-decoder" -DLZMA_SDK_SOURCE="$deps/src/7zip-src"

step_name="done"
echo "== dependencies ready in $deps"
