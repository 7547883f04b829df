#!/usr/bin/env bash
# Builds the program and the modem simulator, starts four simulated modems (COM3 Huawei MG301,
# COM4 Huawei ME909s-821, COM5 Huawei MC323, COM6 Yuga CLM920_NC5) and runs VLCheck against
# them. The status table shows, per port, the line speed the modem answered at, whether it
# answered AT, the SIM card number, the signal and the serial number; the table names no module.
# COM5, the CDMA module, has no serial number command: its serial number is read from entry 1
# ("WMSN") of its phone book. "q" is piped in, so the menu quits after the first table. Then
# one batch send prints its JSON document, and the texts the simulated modem received.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Only the two programs are built; build/ keeps the tests and benchmarks of scripts/build.sh.
scripts/build.sh build -- vlcheck vlcheck-modemsim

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

# The simulator prints one "ready" line once every port link exists; its log holds what the
# modems received.
mkfifo "$work/ready"
build/vlcheck-modemsim --demo --map-dir "$work/map" --log "$work/sim.log" \
    >"$work/ready" 2>"$work/sim.err" &
sim_pid=$!
if ! read -r -t 15 ready_line <"$work/ready"; then
    echo "the modem simulator did not start:" >&2
    cat "$work/sim.err" >&2
    exit 1
fi
echo "$ready_line"

export VLCHECK_SERIAL_MAP="$work/map"
printf 'q' | build/vlcheck

# A gateway's batch send: COM3 (the simulated Huawei MG301) sends one text to two destinations
# and VLCheck answers with one JSON document of the results. The time of sending is appended
# to the text to 13800000000; 10086, a five-digit service number, gets the text as it is.
echo
echo '$ vlcheck 3 13800000000,10086 "Hello from VLCheck"'
build/vlcheck 3 13800000000,10086 "Hello from VLCheck"
echo "What the simulated modems received:"
python3 - "$work/sim.log" <<'PY'
import json
import sys
for line in open(sys.argv[1], encoding="utf-8"):
    entry = json.loads(line)
    if entry.get("event") == "message":
        print("  %s -> %s: %s" % (entry["port"], entry["to"], entry["text"]))
PY
