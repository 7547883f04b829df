#!/usr/bin/env python3
"""Sending through several modems at once, against the simulator.

1. A batch of 8 messages through 4 modems (2 destinations each) whose network takes 1 s to
   confirm every message. From the simulator's log: the wall time of the send phase (the first
   modem opened after the device check to the last one closed) and the busiest modem's own time
   (its longest send session). The modems work in parallel when the send phase takes hardly
   longer than the busiest modem; the goal is at most 1.3 times.
2. Beside it, the peak resident size of batches of 4 and 52 messages through 4 modems (no
   delay), as bench_memory.py measures it: it stays flat when the 52-message peak is about the
   4-message one.

Usage: python3 bench/bench_parallel_send.py [build-dir]   (default: build; needs vlcheck and
vlcheck-modemsim built there).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_memory import ModemSim, modem, peak_rss, report  # noqa: E402

GOAL_RATIO = 1.3
PORTS = "3,4,5,6"
NETWORK_DELAY = {"on": "payload", "action": "delay", "ms": 1000}


def send_session(sim, port):
    """(opened, closed) log times of the port's last session: the one after the device check."""
    opened, span = None, None
    for entry in sim.events(port=port):
        if entry["event"] == "open":
            opened = entry["t"]
        elif entry["event"] in ("close", "dropped") and opened is not None:
            span, opened = (opened, entry["t"]), None
    return span


def codes(output):
    return [result["code"] for result in json.loads(output)["result"]]


def delayed_send_phase():
    modems = [modem("COM%d" % n, "MG301", iccid="8986%016d" % n, faults=[NETWORK_DELAY])
              for n in range(3, 7)]
    with ModemSim({"modems": modems}) as sim:
        kib, seconds, status, output = peak_rss(sim, [PORTS, "13800000001,13800000002",
                                                      "parallel"], "")
        spans = {port: send_session(sim, port) for port in ("COM3", "COM4", "COM5", "COM6")}
    busiest = max(closed - opened for opened, closed in spans.values()) / 1000.0
    phase = (max(c for _, c in spans.values()) - min(o for o, _ in spans.values())) / 1000.0
    sent = sum(1 for code in codes(output) if code == 0)
    report("batch send, 4 modems x 2, 1 s network", kib, seconds, status, "%d sent" % sent)
    ratio = phase / busiest if busiest > 0 else float("inf")
    print("send phase %.1f s, busiest modem %.1f s: %.2fx (goal at most %.1fx: %s)"
          % (phase, busiest, ratio, GOAL_RATIO, "met" if ratio <= GOAL_RATIO else "NOT met"),
          flush=True)
    return ratio <= GOAL_RATIO


def batch_memory():
    for numbers in (1, 13):
        modems = [modem("COM%d" % n, "MG301", iccid="8986%016d" % n) for n in range(3, 7)]
        destinations = ",".join("1380000%04d" % n for n in range(numbers))
        with ModemSim({"modems": modems}) as sim:
            kib, seconds, status, output = peak_rss(sim, [PORTS, destinations, "memory " * 30],
                                                    "")
        sent = sum(1 for code in codes(output) if code == 0)
        report("batch send, 4 modems x %d = %d messages" % (numbers, 4 * numbers), kib, seconds,
               status, "%d sent" % sent)


def main():
    met = delayed_send_phase()
    batch_memory()
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
