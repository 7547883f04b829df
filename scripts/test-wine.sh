#!/usr/bin/env bash
# The Windows build's tests under Wine: cross-builds VLCheck.exe with the Wine tests
# (scripts/cross-build.sh), then runs in a private, headless Wine prefix the Win32 platform
# layer's and CComPortBase's tests on COM ports mapped to pseudo-terminals, and a device check
# and batch commands of VLCheck.exe against simulated modems, compared with the Linux build's
# runs of the same scenarios (when LINUX_BUILD holds vlcheck and vlcheck-modemsim).
#
# Usage: scripts/test-wine.sh [LINUX_BUILD]          (LINUX_BUILD defaults to build)
#
# Installs Debian's wine and wine64 when they are missing. Where Wine cannot be had, it says
# so and exits 0: the Windows tests are skipped, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build}
win_build=build-win32

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

have_wine() { command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
installable() {
    for p in "$@"; do
        apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [0-9]' || return 1
    done
}

# wine and wine64 run the programs; locales has the zh_CN definition that gives Wine its
# Chinese ANSI code page (936).
missing=()
for p in wine wine64 locales; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    if ! installable "${missing[@]}"; then $SUDO apt-get update -qq || true; fi
    if installable "${missing[@]}"; then
        echo "Installing: ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null || true
    fi
fi
if ! have_wine || ! installed locales; then
    echo "Wine is not available here: the Windows tests are skipped."
    exit 0
fi
export PYTHONDONTWRITEBYTECODE=1

scripts/cross-build.sh "$win_build" -DVLCHECK_WINE_TESTS=ON

args=(--build "$win_build")
if [ -x "$linux_build/vlcheck" ] && [ -x "$linux_build/vlcheck-modemsim" ]; then
    args+=(--linux-build "$linux_build")
else
    echo "No Linux build in $linux_build: the device check and batch comparisons are skipped."
fi

status=0
timeout --kill-after=30 1200 python3 tests/wine/run_wine_tests.py "${args[@]}" || status=1
# Whatever happened, no Wine process of this prefix outlives the tests.
WINEPREFIX="$PWD/$win_build/wineprefix" timeout 60 wineserver -k 2>/dev/null || true
exit $status
