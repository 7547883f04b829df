#!/usr/bin/env bash
# Cross-builds VLCheck.exe for 64-bit Windows with mingw-w64, warnings as errors with the same
# flags as the Linux build. jsoncpp is not available for mingw here, so the cross-build leaves
# out what needs it (the batch JSON document); a Windows machine builds the whole program with
# vcpkg (docs/windows.md).
#
# Usage: scripts/cross-build.sh [DIR] [cmake option ...]     (DIR defaults to build-win32)
#   scripts/cross-build.sh                                   -> build-win32/VLCheck.exe
#   scripts/cross-build.sh build-win32 -DVLCHECK_WINE_TESTS=ON   also the tests run under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win32}
shift || true

scripts/setup.sh --only cmake make g++-mingw-w64-x86-64-posix googletest

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCHECK_JSON=OFF -DVLCHECK_TESTS=OFF \
    -DVLCHECK_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
echo "Built $dir/VLCheck.exe"
