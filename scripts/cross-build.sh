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

packages=(cmake make g++-mingw-w64-x86-64-posix googletest)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCHECK_JSON=OFF -DVLCHECK_TESTS=OFF \
    -DVLCHECK_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
echo "Built $dir/VLCheck.exe"
