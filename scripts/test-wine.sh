#!/usr/bin/env bash
# The Windows build's tests under Wine: cross-builds VLCheck.exe with the Wine tests
# (scripts/cross-build.sh), then runs in a private, headless Wine prefix the Win32 platform
# layer's and CComPortBase's tests on COM ports mapped to pseudo-terminals, and a device check
# and batch commands of VLCheck.exe against simulated modems, compared with the Linux build's
# runs of the same scenarios (when LINUX_BUILD holds vlcheck and vlcheck-modemsim).
#
# Usage: scripts/test-wine.sh [LINUX_BUILD]          (LINUX_BUILD defaults to build)
#
# Installs Debian's wine and wine64 when they are missing, showing apt's own output when that
# fails. Where the machine's package registry has no wine, it says so and exits 0: the Windows
# tests are skipped, not failed. Where the registry has wine but it cannot be installed, or the
# installed wine does not start, the stage fails (exit 1) and says why.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build}
win_build=build-win32

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

# The tools' output is taken whole before it is searched: with pipefail, "tool | grep -q" fails
# whenever grep has found its line and left before the tool wrote the rest (SIGPIPE), which
# made a registry that has wine look as if it had none.
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
installable() {
    local policy
    for p in "$@"; do
        policy=$(apt-cache policy "$p" 2>/dev/null) || return 1
        [[ $policy =~ Candidate:\ [0-9] ]] || return 1
    done
}
fail() {
    echo "test-wine.sh: $*: the Windows tests cannot run." >&2
    exit 1
}

# wine and wine64 run the programs; locales has the zh_CN definition that gives Wine its
# Chinese ANSI code page (936).
missing=()
for p in wine wine64 locales; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    if ! installable "${missing[@]}"; then
        # The package lists may be old or missing (a new container): read them again.
        $SUDO apt-get update -qq || echo "test-wine.sh: apt-get update failed (its error is above)." >&2
    fi
    if ! installable "${missing[@]}"; then
        echo "Wine is not available here (the package registry has no candidate for" \
            "${missing[*]}): the Windows tests are skipped."
        exit 0
    fi
    # dpkg's progress is kept out of the test log; apt's and dpkg's words are shown when the
    # install fails.
    echo "Installing: ${missing[*]}"
    install_log=$(mktemp)
    if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >"$install_log" 2>&1; then
        cat "$install_log" >&2
        rm -f "$install_log"
        fail "apt-get install ${missing[*]} failed (its output is above)"
    fi
    rm -f "$install_log"
fi
# Installed is not yet working: the wine loader must start (a broken or partial install fails
# here, not in the middle of the tests).
for command in wine wineserver; do
    command -v "$command" >/dev/null 2>&1 || fail "wine is installed, but $command is not on PATH"
done
wine_version=$(wine --version 2>&1) || fail "wine does not start: $wine_version"
# The version is the last line; Wine may warn before it (no 32-bit wine, which is not needed).
echo "Using ${wine_version##*$'\n'}"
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
