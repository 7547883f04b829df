#!/usr/bin/env python3
"""How long VLCheck talks to a modem that answers at once, against the simulator:

- the program's own time in a status check of one answering MG301 at 9600 baud: goal at most
  150 ms beyond the modem's answers (before the reads woke on data, about 350 ms);
- the program's own time in a reading of one MG301 that stores 10 messages in each storage
  (menu key 2): goal at most 50 ms beyond the modem's answers;
- the same two with a modem that ends its lines with a lone CR: as fast as with CR LF;
- the whole reading, from the first driver command to the modem's last byte (goal at most
  300 ms, before exchanges ended at their final result code 6-7 s), and one short message
  through one MG301 by the batch command, the whole run with its device check (goal at most
  2.5 s, before about 5.9 s).

The program's own time comes from the simulator's log (0.1 ms stamps): in the session on the
port (from the program's open to its close) that ran the check or the reading, the time from
the open to the first command and from each reply to the next command. What remains of the
session is the modem's.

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


def sessions(sim, port):
    """The port's log events, one list per session of the program (open to close)."""
    found = []
    for event in sim.events(port=port):
        if event["event"] == "open":
            found.append([])
        if found:
            found[-1].append(event)
    return found


def program_ms(session):
    """The program's own time in one session: from the open to its first command, and from
    each of the modem's replies to the program's next command."""
    total = 0.0
    last = session[0]["t"] if session and session[0]["event"] == "open" else None
    for event in session:
        if event["event"] == "command":
            if last is not None:
                total += event["t"] - last
            last = None
        elif event["event"] == "reply":
            last = event["t"]
    return total


def status_check(sim):
    """The program's own time in the check's session, and the wall time of the whole run."""
    started = time.monotonic()
    subprocess.run([vlcheck_binary(), "status"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=sim.env({"LANG": "C.UTF-8"}), check=True,
                   timeout=300)
    wall = (time.monotonic() - started) * 1000.0
    return program_ms(sessions(sim, "COM3")[-1]), wall


def reading(sim):
    """The program's own time in the reading's session, and the whole reading from the
    trace: the probe ends its commands with a lone CR, the drivers with CR LF (but their ready
    check "AT\\r", always followed by the listing). The reading runs from the first driver
    command to the last reply byte after the last one."""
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
    whole = int(records[end].group(1)) - int(records[driver[0]].group(1))
    reads = [s for s in sessions(sim, "COM3")
             if any(e["event"] == "command" and e["text"].startswith("AT+CMGL") for e in s)]
    return program_ms(reads[-1]), whole


def batch_seconds(sim):
    started = time.monotonic()
    out = subprocess.run([vlcheck_binary(), "3", "13800138000", "hello"], capture_output=True,
                         env=sim.env({"LANG": "C.UTF-8"}), check=True, timeout=300).stdout
    seconds = time.monotonic() - started
    if json.loads(out)["result"][0]["code"] != 0:
        raise SystemExit("the batch send failed: %s" % out)
    return seconds


def report(label, value, unit, goal, before):
    print("%-62s %8.1f %-2s  goal %-9s before %s" % (label, value, unit, goal, before),
          flush=True)


def main():
    for line_end, before_status, before_run, before_reading in (
            ("crlf", "115 ms", "166 ms", "106 ms"), ("cr", "1108 ms", "1275 ms", "5737 ms")):
        ends = "CR LF" if line_end == "crlf" else "lone CR"
        checked = modem("COM3", "MG301", speed=9600, iccid="89860012345678901234",
                        line_end=line_end)
        with ModemSim({"modems": [checked]}) as sim:
            runs = [status_check(sim) for _ in range(RUNS)]
            report("status check, one modem at 9600 baud, program's time (%s)" % ends,
                   statistics.median(r[0] for r in runs), "ms", "<= 150 ms", before_status)
            report("status command, one modem at 9600 baud, whole run (%s)" % ends,
                   statistics.median(r[1] for r in runs), "ms", "-", before_run)
        reader = modem("COM3", "MG301", iccid="89860012345678901234", line_end=line_end,
                       storages={"SM": stored(10, "+8613812345678"),
                                 "ME": stored(10, "+8613887654321")})
        with ModemSim({"modems": [reader]}) as sim:
            runs = [reading(sim) for _ in range(RUNS)]
            report("reading 10 + 10 messages, program's time (%s)" % ends,
                   statistics.median(r[0] for r in runs), "ms", "<= 50 ms", before_reading)
            report("reading 10 + 10 messages, the whole reading (%s)" % ends,
                   statistics.median(r[1] for r in runs), "ms", "<= 300 ms",
                   "130 ms" if line_end == "crlf" else "5700 ms, no message read")
    sender = modem("COM3", "MG301", iccid="89860012345678901234", serial="861234567890123")
    with ModemSim({"modems": [sender]}) as sim:
        report("one message by the batch command, device check included",
               statistics.median(batch_seconds(sim) for _ in range(RUNS)), "s", "<= 2.5 s",
               "5.9 s")


if __name__ == "__main__":
    main()
