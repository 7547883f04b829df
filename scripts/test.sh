#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the whole suite again with the address
# and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# setup.sh installs python3-gammu: the cross-checks with it must run, not be skipped.
export VLCHECK_REQUIRE_GAMMU=1

status=0
scripts/build.sh build
(cd build && ctest --output-on-failure -j2) || status=1

scripts/build.sh build-asan -DVLCHECK_SANITIZE=ON -DVLCHECK_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j2) || status=1

# --- Fuzzing ---------------------------------------------------------------------------------
# A short run of every libFuzzer target (clang; address and undefined-behaviour sanitizers) in
# build-fuzz, VLCHECK_FUZZ_SECONDS each (default 20). Long runs: scripts/fuzz.sh 1800.
if command -v clang++ >/dev/null 2>&1; then
    scripts/fuzz.sh "${VLCHECK_FUZZ_SECONDS:-20}" || status=1
else
    echo "test.sh: clang++ not found, fuzz targets not run" >&2
fi

# --- Windows build ---------------------------------------------------------------------------
# The mingw-w64 cross-build of VLCheck.exe and its tests under Wine, against the Linux build
# above for the device check comparison. Skipped, with a message, where Wine cannot be had.
scripts/test-wine.sh build || status=1

# --- Releases --------------------------------------------------------------------------------
# The Debian package and the Windows zip made from the builds above (scripts/package.sh), and
# a check of what they hold; the packaged `vlcheck version` runs from an unpacked tree.
{ scripts/package.sh build && python3 tests/package/check_packages.py dist; } || status=1

exit $status
