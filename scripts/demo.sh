#!/usr/bin/env bash
# Builds the program and the modem simulator, starts a few simulated modems, and runs VLCheck
# against them: the status table shows which port holds which module, with SIM card number,
# signal and serial number. "q" is piped in, so the menu quits after the first table. Then one
# batch send prints its JSON document.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DVLCHECK_TESTS=OFF -DVLCHECK_BENCH=OFF

work=$(mktemp -d /tmp/vlcheck-demo-XXXXXX)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid"
        wait "$sim_pid" || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The simulator prints one "ready" line once every port link exists. Its phone books are kept
# in the build directory: the first demo writes the MC323's serial number into its phone book
# (the table shows none yet), every later demo reads it back.
mkfifo "$work/ready"
build/vlcheck-modemsim --demo --map-dir "$work/map" --state build/demo-phonebook.json \
    >"$work/ready" 2>"$work/sim.log" &
sim_pid=$!
if ! read -r -t 15 ready_line <"$work/ready"; then
    echo "the modem simulator did not start:" >&2
    cat "$work/sim.log" >&2
    exit 1
fi
echo "$ready_line"

export VLCHECK_SERIAL_MAP="$work/map"
printf 'q' | build/vlcheck

# A gateway's batch send: COM3 (the simulated Huawei MG301) sends one text to two destinations
# and VLCheck answers with one JSON document (the text to 10086 gets no time stamp).
echo
echo '$ vlcheck 3 13800000000,10086 "Hello from VLCheck"'
build/vlcheck 3 13800000000,10086 "Hello from VLCheck"
