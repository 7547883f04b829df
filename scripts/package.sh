#!/usr/bin/env bash
# Makes both releases into dist/, building first what is not built yet:
#   dist/vlcheck_<version>_<arch>.deb   the Debian package (CPack, from the Linux build)
#   dist/VLCheck-<version>-win64.zip    VLCheck.exe and README.txt (from the cross-build)
#
# Usage: scripts/package.sh [LINUX_BUILD]        (LINUX_BUILD defaults to build)
#
# Installs what it needs when missing, as the other scripts do: the build's packages, and
# dpkg-dev and file for CPack's Debian generator (dpkg-shlibdeps declares the libraries).
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build}
win_build=build-win32

scripts/setup.sh
scripts/setup.sh --only dpkg-dev file

scripts/build.sh "$linux_build"
scripts/cross-build.sh "$win_build"

mkdir -p dist
for build in "$linux_build" "$win_build"; do
    staging=$PWD/$build/package
    rm -rf "$staging"
    (cd "$build" && cpack -B "$staging" >/dev/null)
    made=$(find "$staging" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \))
    if [ -z "$made" ]; then
        echo "package.sh: CPack made no package in $build" >&2
        exit 1
    fi
    mv -f "$made" dist/
    echo "Made dist/$(basename "$made")"
done
