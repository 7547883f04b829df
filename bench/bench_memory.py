#!/usr/bin/env python3
"""Peak resident size of VLCheck under load, against the simulator: a device check of 1, 64
and 255 ports, and a batch send through four modems of 4 and 52 messages (13 destinations
each). Memory is flat when the peak hardly grows with the load.

Usage: python3 bench/bench_memory.py [build-dir]     (default: build; needs vlcheck and
vlcheck-modemsim built there). Prints one line per run: the load, the peak resident size of
the vlcheck process (from wait4) and the wall time.
"""
import json
import os
import re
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


def peak_rss(sim, args, stdin):
    """Runs vlcheck to its end; returns (peak resident KiB, seconds, exit status, output)."""
    with tempfile.TemporaryFile() as source, tempfile.TemporaryFile() as sink:
        source.write(stdin.encode())
        source.seek(0)
        started = time.monotonic()
        process = subprocess.Popen([vlcheck_binary()] + args, stdin=source, stdout=sink,
                                   stderr=subprocess.DEVNULL, env=sim.env({"LANG": "C.UTF-8"}))
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        sink.seek(0)
        output = sink.read().decode("utf-8", "replace")
        return usage.ru_maxrss, time.monotonic() - started, process.returncode, output


def report(label, kib, seconds, status, detail):
    print("%-40s peak RSS %7.1f MiB  %6.1f s  exit %d  %s"
          % (label, kib / 1024.0, seconds, status, detail), flush=True)


def main():
    for count in (1, 64, 255):
        modems = [modem("COM%d" % n, "MG301", iccid="8986%016d" % n) for n in range(1, count + 1)]
        with ModemSim({"modems": modems}, ready_timeout=60) as sim:
            kib, seconds, status, output = peak_rss(sim, [], "q")
            rows = len(re.findall(r"^COM\d+ ", output, re.MULTILINE))
            report("device check, %d ports" % count, kib, seconds, status, "%d rows" % rows)
    for numbers in (1, 13):
        modems = [modem("COM%d" % n, "MG301", iccid="8986%016d" % n) for n in range(3, 7)]
        destinations = ",".join("1380000%04d" % n for n in range(numbers))
        with ModemSim({"modems": modems}) as sim:
            kib, seconds, status, output = peak_rss(sim, ["3,4,5,6", destinations, "memory " * 30],
                                                    "")
            sent = sum(1 for result in json.loads(output)["result"] if result["code"] == 0)
            report("batch send, 4 modems x %d = %d messages" % (numbers, 4 * numbers), kib,
                   seconds, status, "%d sent" % sent)


if __name__ == "__main__":
    main()
