#!/usr/bin/env bash
# Builds the program and shows what it does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DVLCHECK_TESTS=OFF -DVLCHECK_BENCH=OFF
build/vlcheck help
