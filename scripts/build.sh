#!/usr/bin/env bash
# Configures and builds one build directory.
#
# Usage: scripts/build.sh DIR [cmake option ...] [-- target ...]
#   scripts/build.sh build                               everything, tests and benchmarks too
#   scripts/build.sh build -- vlcheck vlcheck-modemsim   only the two programs
#   scripts/build.sh build-asan -DVLCHECK_SANITIZE=ON    the sanitizer build
#
# CMake keeps the options of an earlier configuration of DIR, so every option of the project
# is set here each time, to its default unless an option on the command line says otherwise:
# whatever configured DIR before, the tests and benchmarks are built unless turned off here.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
options=()
targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        shift
        targets=("$@")
        break
    fi
    options+=("$1")
    shift
done

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLCHECK_TESTS=ON -DVLCHECK_BENCH=ON \
    -DVLCHECK_SANITIZE=OFF -DVLCHECK_FUZZ=OFF -DVLCHECK_GATEWAY=AUTO ${options[@]+"${options[@]}"} >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
else
    cmake --build "$dir" -j"$(nproc)"
fi
