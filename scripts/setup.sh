#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# Usage: scripts/setup.sh [extra package ...]     the build's and tests' packages and the extras
#        scripts/setup.sh --only package ...      just the packages named
set -euo pipefail

if [ "${1:-}" = "--only" ]; then
    shift
    packages=("$@")
else
    packages=(cmake make g++ pkg-config libjsoncpp-dev libgtest-dev libgmock-dev googletest
              libbenchmark-dev python3 python3-gammu clang libclang-rt-14-dev libsqlite3-dev
              libcpp-httplib-dev libpq-dev postgresql python3-psycopg2 "$@")
fi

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
