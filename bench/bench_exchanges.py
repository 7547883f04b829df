#!/usr/bin/env python3
"""How long VLCheck talks to a modem that answers at once, against the simulator:

- reading one MG301 that stores 10 messages in each storage (menu key 2): the program's time
  from its first driver command to the modem's last byte, taken from the dialogue trace
  (VLCHECK_TRACE); goal at most 0.3 s, before exchanges ended at their final result code
  6-7 s;
- one short message through one MG301 by the batch command, the whole run with its device
  check, no silent port: goal at most 2.5 s, before about 5.9 s.

Usage: python3 bench/bench_exchanges.py [build-dir]   (default: build; needs vlcheck and
vlcheck-modemsim built there). Prints one line per figure, the goal and the earlier figure
beside it; the median of five runs.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ.setdefault("VLCHECK_MODEMSIM", os.path.join(BUILD, "vlcheck-modemsim"))
os.environ.setdefault("VLCHECK_BIN", os.path.join(BUILD, "vlcheck"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from simharness import ModemSim, modem, vlcheck_binary  # noqa: E402

RUNS = 5
RECORD = re.compile(r"^(\d+) (\S+) (write|read) (.*)$")


def stored(count, sender):
    return [{"from": sender, "time": "2024-05-31 17:30:%02d" % n, "text": "message %d" % n}
            for n in range(count)]


def reading_seconds(sim):
    """The driver dialogue of one reading: the probe ends its commands with a lone CR, the
    drivers with CR LF (but their ready check "AT\\r", always followed by the listing). The
    reading runs from the first driver command to the last reply byte after the last one."""
    with tempfile.TemporaryDirectory() as scratch:
        trace = os.path.join(scratch, "trace")
        subprocess.run([vlcheck_binary()], input=b"23\nq", stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=sim.env({"LANG": "C.UTF-8",
                                                               "VLCHECK_TRACE": trace}),
                       check=True, timeout=300)
        with open(trace, encoding="ascii") as f:
            records = [RECORD.match(line.rstrip("\n")) for line in f]
    driver = [i for i, r in enumerate(records)
              if r.group(3) == "write" and r.group(4).endswith("\\r\\n")]
    end = driver[-1]
    while end + 1 < len(records) and records[end + 1].group(3) == "read":
        end += 1
    return (int(records[end].group(1)) - int(records[driver[0]].group(1))) / 1000.0


def batch_seconds(sim):
    started = time.monotonic()
    out = subprocess.run([vlcheck_binary(), "3", "13800138000", "hello"], capture_output=True,
                         env=sim.env({"LANG": "C.UTF-8"}), check=True, timeout=300).stdout
    seconds = time.monotonic() - started
    if json.loads(out)["result"][0]["code"] != 0:
        raise SystemExit("the batch send failed: %s" % out)
    return seconds


def report(label, seconds, goal, before):
    print("%-52s %6.2f s   goal <= %.1f s   before %s" % (label, seconds, goal, before),
          flush=True)


def main():
    reader = modem("COM3", "MG301", iccid="89860012345678901234",
                   storages={"SM": stored(10, "+8613812345678"),
                             "ME": stored(10, "+8613887654321")})
    with ModemSim({"modems": [reader]}) as sim:
        report("reading one device, 10 messages in each storage",
               statistics.median(reading_seconds(sim) for _ in range(RUNS)), 0.3, "6-7 s")
    sender = modem("COM3", "MG301", iccid="89860012345678901234", serial="861234567890123")
    with ModemSim({"modems": [sender]}) as sim:
        report("one message by the batch command, device check included",
               statistics.median(batch_seconds(sim) for _ in range(RUNS)), 2.5, "5.9 s")


if __name__ == "__main__":
    main()
