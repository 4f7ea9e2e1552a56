#!/usr/bin/env bash
# Cross-builds the image codecs JUCE needs on Windows (libpng, libjpeg-turbo)
# from Debian's own source packages, as static MinGW-w64 libraries, into a
# cache folder outside the tree. Debian ships zlib for MinGW but not these.
# Usage: build-codecs.sh <cache folder>   (prints nothing when already built)
set -euo pipefail

cache="${1:?usage: build-codecs.sh <cache folder>}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"
prefix="$cache/prefix"
jobs="${OKARI_JOBS:-3}"

# The versions of the source packages are part of the stamp, so a new Debian
# upload rebuilds them.
packages=(libpng1.6 libjpeg-turbo)

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

source_version() {
    apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2; exit }'
}

ensure_deb_src() {
    if [ -z "$(source_version libpng1.6)" ]; then
        # deb-src entries for the mirrors already configured for binaries, in
        # the format they are in: Debian 12's cloud images list them in
        # debian.sources, its installer in sources.list.
        local list
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            list=/etc/apt/sources.list.d/okari-deb-src.sources
            echo "okari: adding $list so apt-get source finds Debian's codec sources" >&2
            sed -n '/^Types:/,/^$/p' /etc/apt/sources.list.d/debian.sources \
                | sed 's/^Types: deb$/Types: deb-src/' | $sudo_cmd tee "$list" >/dev/null
        else
            list=/etc/apt/sources.list.d/okari-deb-src.list
            echo "okari: adding $list so apt-get source finds Debian's codec sources" >&2
            sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | $sudo_cmd tee "$list" >/dev/null
        fi
        $sudo_cmd apt-get update -qq
    fi
}

stamp_for() { echo "$prefix/.built-$1-$2-1"; }

ensure_deb_src

toolchain="$cache/mingw-codecs.cmake"
cat > "$toolchain" <<'TC'
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)
set (CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set (CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set (CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set (CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TC

for pkg in "${packages[@]}"; do
    version="$(source_version "$pkg")"
    [ -n "$version" ] || { echo "okari: no source package $pkg" >&2; exit 1; }
    stamp="$(stamp_for "$pkg" "$version")"
    [ -f "$stamp" ] && continue

    work="$cache/src/$pkg-$version"
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq --only-source "$pkg=$version" >/dev/null)
    srcdir="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"

    case "$pkg" in
        libpng1.6)
            cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
                -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
                -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
                -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include >/dev/null
            ;;
        libjpeg-turbo)
            cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
                -DWITH_SIMD=0 -DENABLE_SHARED=0 -DENABLE_STATIC=1 -DWITH_TURBOJPEG=0 >/dev/null
            ;;
    esac
    cmake --build "$work/build" -j "$jobs" >/dev/null
    cmake --install "$work/build" >/dev/null

    if [ "$pkg" = libjpeg-turbo ]; then
        # JUCE's JPEG reader includes the library's internal header, and on
        # Windows <windows.h> defines its own 'boolean' before jpeglib.h.
        cp "$srcdir/jpegint.h" "$prefix/include/"
        mkdir -p "$prefix/include/okari-jpeg"
        cat > "$prefix/include/okari-jpeg/jpeglib.h" <<'H'
#pragma once
#include_next <jpeglib.h>
#ifdef __RPCNDR_H__
typedef ::boolean boolean;
#endif
H
    fi
    rm -rf "$work"
    touch "$stamp"
done
