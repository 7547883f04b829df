#!/usr/bin/env bash
# Cross-builds VLCheck.exe for 64-bit Windows with mingw-w64, warnings as errors with the same
# flags as the Linux build. The whole program: jsoncpp is built from Debian's source package
# `libjsoncpp` (the version of the Linux build's library) as a static mingw-w64 library and
# linked in, so the batch mode writes the same JSON documents as on Linux.
#
# Usage: scripts/cross-build.sh [DIR] [cmake option ...]     (DIR defaults to build-win32)
#   scripts/cross-build.sh                                   -> build-win32/VLCheck.exe
#   scripts/cross-build.sh build-win32 -DVLCHECK_WINE_TESTS=ON   also the tests run under Wine
#
# The source package is fetched once into DIR/jsoncpp through a private apt configuration (its
# own source list and index directory there, with a deb-src entry for the system's suite); the
# system's apt sources are left as they are. Where the source cannot be had, the script fails:
# it never builds a program without the JSON documents. -DVLCHECK_JSON=OFF asks for that
# program explicitly and skips jsoncpp.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win32}
shift || true

scripts/setup.sh --only cmake make g++-mingw-w64-x86-64-posix googletest

toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
json=ON
for arg in "$@"; do
    case $arg in -DVLCHECK_JSON=OFF | -DVLCHECK_JSON:BOOL=OFF) json=OFF ;; esac
done

fail() {
    echo "cross-build.sh: $*" >&2
    echo "cross-build.sh: VLCheck.exe was not built (it needs jsoncpp for its JSON documents)." >&2
    exit 1
}

# Fetches libjsoncpp's source package into $1 (the .orig.tar.gz is what is built).
fetch_jsoncpp_source() {
    local into=$1 apt=$1/apt site suite component codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    # The system's own archive for its release: the site and component of its Packages index
    # for that suite (the first one when the release has no code name).
    read -r site suite component < <(
        apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
            awk -v want="$codename" '$2 == want { print; found = 1; exit }
                                     NR == 1 { first = $0 }
                                     END { if (!found && first != "") print first }') ||
        fail "the system's apt sources name no Debian archive to fetch libjsoncpp's source from."
    rm -rf "$apt"
    mkdir -p "$apt/lists/partial" "$apt/parts"
    echo "deb-src $site $suite $component" >"$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache::pkgcache="
                -o "Dir::Cache::srcpkgcache=")
    # As root, apt drops to its sandbox user for downloads, who may not write into the tree.
    if [ "$(id -u)" -eq 0 ]; then opts+=(-o APT::Sandbox::User=root); fi
    echo "Fetching libjsoncpp's source package (deb-src $site $suite $component)"
    apt-get "${opts[@]}" -qq --error-on=any update ||
        fail "apt-get could not read the source index of $site $suite."
    (cd "$into" && apt-get "${opts[@]}" -qq source --download-only libjsoncpp >/dev/null) ||
        fail "apt-get could not fetch the source package libjsoncpp from $site $suite."
    rm -rf "$apt"
}

# Builds jsoncpp as a static mingw-w64 library installed under DIR/jsoncpp/install, and prints
# the directory of its CMake package.
build_jsoncpp() {
    local root archive
    mkdir -p "$dir/jsoncpp"
    root=$(cd "$dir/jsoncpp" && pwd)
    local prefix=$root/install
    if [ ! -f "$prefix/lib/libjsoncpp.a" ]; then
        archive=$(ls "$root"/libjsoncpp_*.orig.tar.* 2>/dev/null | head -n1 || true)
        if [ -z "$archive" ]; then
            fetch_jsoncpp_source "$root" >&2
            archive=$(ls "$root"/libjsoncpp_*.orig.tar.* 2>/dev/null | head -n1 || true)
            [ -n "$archive" ] || fail "the libjsoncpp source package holds no .orig tarball."
        fi
        rm -rf "$root/src" "$root/build"
        mkdir -p "$root/src"
        tar -xf "$archive" -C "$root/src" --strip-components=1 ||
            fail "could not unpack $archive."
        echo "Building jsoncpp from $(basename "$archive") with mingw-w64" >&2
        cmake -S "$root/src" -B "$root/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
            -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
            -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=ON >/dev/null ||
            fail "could not configure jsoncpp for mingw-w64."
        { cmake --build "$root/build" -j"$(nproc)" && cmake --install "$root/build"; } >/dev/null ||
            fail "could not build jsoncpp with mingw-w64."
    fi
    echo "$prefix/lib/cmake/jsoncpp"
}

json_args=(-DVLCHECK_JSON="$json")
if [ "$json" = ON ]; then
    jsoncpp_dir=$(build_jsoncpp)
    json_args+=(-Djsoncpp_DIR="$jsoncpp_dir")
fi

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${json_args[@]}" -DVLCHECK_TESTS=OFF \
    -DVLCHECK_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
echo "Built $dir/VLCheck.exe"
