#!/usr/bin/env bash
# Cross-builds VLCheck.exe for 64-bit Windows with mingw-w64, warnings as errors with the same
# flags as the Linux build. The whole program: the libraries the Linux build takes from Debian's
# binary packages are built here from Debian's source packages (the versions of the system's
# own suites, Debian's patches applied) as static mingw-w64 libraries and linked in:
#   libjsoncpp    jsoncpp, for the JSON documents (and the gateway's bodies)
#   sqlite3       SQLite, the gateway's store (vlcheck serve)
#   cpp-httplib   cpp-httplib, the gateway's HTTP API (its one header, used header-only)
#
# Usage: scripts/cross-build.sh [DIR] [cmake option ...]     (DIR defaults to build-win32)
#   scripts/cross-build.sh                                   -> build-win32/VLCheck.exe
#   scripts/cross-build.sh build-win32 -DVLCHECK_WINE_TESTS=ON   also the tests run under Wine
#
# The source packages are fetched once into DIR/debian-libs/sources through a private apt
# configuration (its own source list and index directory there, with a deb-src entry for each
# suite the system's own apt sources use); the system's apt sources are left as they are. The
# libraries are installed under DIR/debian-libs/install and built again only when missing
# there. Where a source cannot be had or does not build, the script says what failed and
# exits 1: it never builds a program without them. -DVLCHECK_JSON=OFF asks for a program
# without the JSON documents and the gateway, -DVLCHECK_GATEWAY=OFF for one without the
# gateway; each skips the libraries it no longer needs.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win32}
shift || true

# dpkg-dev's dpkg-source applies Debian's patches; tcl's tclsh makes SQLite's amalgamation.
scripts/setup.sh --only cmake make g++-mingw-w64-x86-64-posix googletest dpkg-dev tcl

toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
json=ON
gateway=ON
for arg in "$@"; do
    case $arg in
        -DVLCHECK_JSON=OFF | -DVLCHECK_JSON:BOOL=OFF) json=OFF ;;
        -DVLCHECK_GATEWAY=OFF | -DVLCHECK_GATEWAY:STRING=OFF) gateway=OFF ;;
    esac
done
if [ "$json" = OFF ]; then gateway=OFF; fi  # the gateway's bodies are JSON

mkdir -p "$dir/debian-libs"
libs=$(cd "$dir/debian-libs" && pwd)
sources=$libs/sources
prefix=$libs/install

fail() {
    echo "cross-build.sh: $*" >&2
    echo "cross-build.sh: VLCheck.exe was not built (it needs jsoncpp for its JSON documents," \
        "SQLite and cpp-httplib for the gateway)." >&2
    exit 1
}

# Downloads the named source packages (.dsc, original tarballs, Debian's changes) into
# $sources, with one read of the source indexes for all of them.
fetch_sources() {
    local apt=$libs/apt codename lists site suite component
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    # The system's own archives: one deb-src entry per site, suite and component of its
    # Packages indexes, so that a library comes in the version its security and point updates
    # give the Linux build. Only the suites of the system's release (its code name, and
    # code name-something), or all of them when the release has no code name.
    lists=$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' \
        'Created-By: Packages' | sort -u | awk -v want="$codename" \
        'want == "" || $2 == want || index($2, want "-") == 1') || lists=""
    [ -n "$lists" ] ||
        fail "the system's apt sources name no Debian archive to fetch the source packages from."
    rm -rf "$apt"
    mkdir -p "$apt/lists/partial" "$apt/parts" "$sources"
    while read -r site suite component; do
        echo "deb-src $site $suite $component"
    done <<<"$lists" >"$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache::pkgcache="
                -o "Dir::Cache::srcpkgcache=")
    # As root, apt drops to its sandbox user for downloads, who may not write into the tree.
    if [ "$(id -u)" -eq 0 ]; then opts+=(-o APT::Sandbox::User=root); fi
    echo "Fetching the source packages $* from:"
    sed 's/^/  /' "$apt/sources.list"
    apt-get "${opts[@]}" -qq --error-on=any update ||
        fail "apt-get could not read the source indexes of $(paste -sd ' ' <<<"$lists")."
    local package
    for package in "$@"; do
        (cd "$sources" && apt-get "${opts[@]}" -qq source --download-only "$package" >/dev/null) ||
            fail "apt-get could not fetch the source package $package."
    done
    rm -rf "$apt"
}

# Unpacks a fetched source package with Debian's patches applied into $sources/PACKAGE.
unpack_source() {
    local package=$1 dsc
    dsc=$(ls "$sources/${package}"_*.dsc 2>/dev/null | sort -V | tail -n1 || true)
    [ -n "$dsc" ] || fail "the source package $package was not fetched."
    rm -rf "${sources:?}/$package"
    dpkg-source --no-copy -x "$dsc" "$sources/$package" >/dev/null 2>"$sources/$package.log" ||
        fail "dpkg-source could not unpack $(basename "$dsc"): $(tail -n3 "$sources/$package.log")"
    echo "Building $(basename "$dsc" .dsc) with mingw-w64"
}

build_jsoncpp() {
    local src=$sources/libjsoncpp build=$libs/build/jsoncpp
    unpack_source libjsoncpp
    rm -rf "$build"
    cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
        -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
        -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=ON >/dev/null ||
        fail "could not configure jsoncpp for mingw-w64."
    { cmake --build "$build" -j"$(nproc)" && cmake --install "$build"; } >/dev/null ||
        fail "could not build jsoncpp with mingw-w64."
}

# SQLite's source tree makes its amalgamation (sqlite3.c, sqlite3.h) with build tools of its
# own and tclsh, so that step runs natively; the amalgamation is then compiled for Windows.
build_sqlite() {
    local src=$sources/sqlite3 build=$libs/build/sqlite3 cc ar=x86_64-w64-mingw32-ar
    unpack_source sqlite3
    rm -rf "$build"
    mkdir -p "$build" "$prefix/include" "$prefix/lib"
    (cd "$build" && "$src/configure" --disable-tcl --disable-readline >configure.log 2>&1 &&
        make -j"$(nproc)" sqlite3.c >make.log 2>&1) ||
        fail "could not make SQLite's amalgamation (logs in $build)."
    cc=$(command -v x86_64-w64-mingw32-gcc-posix || command -v x86_64-w64-mingw32-gcc) ||
        fail "no mingw-w64 C compiler."
    # Debian's own compile options where they change what SQL allows or does (threading,
    # limits, deleted content overwritten, URI file names), so the store behaves as on Linux.
    "$cc" -O2 -c "$build/sqlite3.c" -o "$build/sqlite3.o" \
        -DSQLITE_THREADSAFE=1 -DSQLITE_SECURE_DELETE -DSQLITE_USE_URI=1 \
        -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
        -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_ALLOW_ROWID_IN_VIEW ||
        fail "could not compile SQLite with mingw-w64."
    rm -f "$prefix/lib/libsqlite3.a"
    { "$ar" rcs "$prefix/lib/libsqlite3.a" "$build/sqlite3.o" &&
        cp "$build/sqlite3.h" "$prefix/include/"; } ||
        fail "could not install SQLite into $prefix."
}

# cpp-httplib is one header; the gateway uses it header-only (with Winsock, ws2_32).
install_httplib() {
    unpack_source cpp-httplib
    mkdir -p "$prefix/include"
    install -m 0644 "$sources/cpp-httplib/httplib.h" "$prefix/include/httplib.h" ||
        fail "the cpp-httplib source package holds no httplib.h."
}

# What each library is, by package: the file that shows it is installed, and its builder.
needed=()
[ "$json" = ON ] && needed+=("libjsoncpp:lib/libjsoncpp.a:build_jsoncpp")
[ "$gateway" = ON ] && needed+=("sqlite3:lib/libsqlite3.a:build_sqlite"
                                 "cpp-httplib:include/httplib.h:install_httplib")
missing=()
for entry in ${needed[@]+"${needed[@]}"}; do
    IFS=: read -r package installed builder <<<"$entry"
    if [ ! -f "$prefix/$installed" ] && ! ls "$sources/${package}"_*.dsc >/dev/null 2>&1; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then fetch_sources "${missing[@]}"; fi
for entry in ${needed[@]+"${needed[@]}"}; do
    IFS=: read -r package installed builder <<<"$entry"
    if [ ! -f "$prefix/$installed" ]; then "$builder"; fi
done

library_args=(-DVLCHECK_JSON="$json" -DVLCHECK_GATEWAY="$gateway")
if [ "$json" = ON ]; then library_args+=(-Djsoncpp_DIR="$prefix/lib/cmake/jsoncpp"); fi
if [ "$gateway" = ON ]; then
    library_args+=(-DSQLite3_INCLUDE_DIR="$prefix/include"
                   -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a"
                   -DHTTPLIB_INCLUDE_DIR="$prefix/include")
fi

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${library_args[@]}" -DVLCHECK_TESTS=OFF \
    -DVLCHECK_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
echo "Built $dir/VLCheck.exe"
