#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the whole suite again with the address
# and undefined-behaviour sanitizers, a short run of every fuzz target, and the Windows build's
# tests under Wine.
#
# Every stage must run tests: a stage that ran none (a build configured without its tests, a
# fuzz target that executed no input) fails the test command, even when nothing failed in it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# setup.sh installs python3-gammu: the cross-checks with it must run, not be skipped.
export VLCHECK_REQUIRE_GAMMU=1
# setup.sh installs PostgreSQL: the gateway's store must be tested on it, not skipped.
export VLCHECK_REQUIRE_POSTGRES=1

status=0
# ran_tests STAGE COUNT: fails the run when the stage ran no test.
ran_tests() {
    if [ "${2:-0}" -eq 0 ]; then
        echo "test.sh: $1 ran no test" >&2
        status=1
    fi
}
# The number of tests that CTest ran, from the summary line of its log ("... out of 42").
ctest_count() {
    sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1
}

scripts/build.sh build
(cd build && ctest --output-on-failure -j2 2>&1 | tee ctest.log) || status=1
ran_tests "the normal build's ctest" "$(ctest_count build/ctest.log)"

scripts/build.sh build-asan -DVLCHECK_SANITIZE=ON -DVLCHECK_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j2 2>&1 | tee ctest.log) || status=1
ran_tests "the sanitizer build's ctest" "$(ctest_count build-asan/ctest.log)"

# --- Fuzzing ---------------------------------------------------------------------------------
# A short run of every libFuzzer target (clang; address and undefined-behaviour sanitizers) in
# build-fuzz, VLCHECK_FUZZ_SECONDS each (default 20), one summary line per target (the logs are
# in build-fuzz/logs/). Long runs: scripts/fuzz.sh 1800.
if command -v clang++ >/dev/null 2>&1; then
    mkdir -p build-fuzz
    scripts/fuzz.sh "${VLCHECK_FUZZ_SECONDS:-20}" | tee build-fuzz/summary.log || status=1
    ran_tests "fuzzing" "$(grep -c ': ok, [1-9][0-9]* inputs' build-fuzz/summary.log || true)"
else
    echo "test.sh: clang++ not found, fuzz targets not run" >&2
    ran_tests "fuzzing" 0
fi

# --- Windows build ---------------------------------------------------------------------------
# The mingw-w64 cross-build of VLCheck.exe and its tests under Wine, against the Linux build
# above for the device check comparison. Skipped, with a message, where the package registry
# has no wine; that skip is said, so it is not counted as a stage that ran no test. A wine that
# is in the registry but cannot be installed or started fails the stage.
mkdir -p build-win32
scripts/test-wine.sh build 2>&1 | tee build-win32/test-wine.log || status=1
if ! grep -q 'Windows tests are skipped' build-win32/test-wine.log; then
    ran_tests "the Windows tests under Wine" \
        "$(sed -n 's/^wine: \([0-9]*\) passed.*/\1/p' build-win32/test-wine.log | tail -n 1)"
fi

# --- Releases --------------------------------------------------------------------------------
# The Debian package and the Windows zip made from the builds above (scripts/package.sh), and
# a check of what they hold; the packaged `vlcheck version` runs from an unpacked tree.
{ scripts/package.sh build && python3 tests/package/check_packages.py dist; } || status=1

exit $status
