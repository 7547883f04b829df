#!/usr/bin/env python3
"""The gateway's modem side against the simulator.

1. Hand-over: with one idle modem, 30 messages one after another (each once the one before is
   sent): from the 202 answer to the program's first write to the modem for that message. Both
   clocks are the machine's monotonic clock (Python's time.monotonic and the stamps of the
   program's dialogue trace, VLCHECK_TRACE). Goal: at most 20 ms.
2. Sharing: 8 modems whose network takes 1 s to confirm every message, 80 messages in one
   request. From the simulator's log: the wall time from the first message command to the last
   confirmation, the busiest modem's own time (its first message command to its last
   confirmation), and how many each modem sent. Goals: at most 1.2 times the busiest modem;
   every modem 10 +- 2.

Usage: python3 bench/bench_gateway_modems.py [build-dir]   (default: build; needs vlcheck with
the gateway and vlcheck-modemsim built there).
"""
import json
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ.setdefault("VLCHECK_BIN", os.path.join(BUILD, "vlcheck"))
os.environ.setdefault("VLCHECK_MODEMSIM", os.path.join(BUILD, "vlcheck-modemsim"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from gatewayharness import Gateway  # noqa: E402
from simharness import ModemSim, modem  # noqa: E402

HANDOVER_MESSAGES = 30
HANDOVER_GOAL_MS = 20.0
MODEMS = 8
MESSAGES = 80
SHARE_GOAL_RATIO = 1.2
FAMILIES = ("MG301", "ME909S", "M35", "CLM920")


def verdict(ok):
    return "meets the goal" if ok else "MISSES the goal"


def wait_until(predicate, timeout=120.0, step=0.005):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out")
        time.sleep(step)


def ready_ports(gateway):
    status, body = gateway.get_json("/v1/modems")
    return [m["com"] for m in body["modems"] if m["state"] == "ready"]


def trace_writes(path):
    """The monotonic ms stamps of the program's writes to any port, in order."""
    stamps = []
    with open(path, "rb") as f:
        for line in f:
            parts = line.split(b" ", 3)
            if len(parts) >= 3 and parts[2] == b"write":
                stamps.append(int(parts[0]))
    return stamps


def handover():
    with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
        trace = os.path.join(sim.dir, "trace.txt")
        with Gateway(env={"VLCHECK_SERIAL_MAP": sim.map_dir, "VLCHECK_TRACE": trace}) as gateway:
            wait_until(lambda: ready_ports(gateway) == ["COM3"], timeout=30, step=0.05)
            connection = gateway.connection()
            delays = []
            for n in range(HANDOVER_MESSAGES):
                time.sleep(0.3)  # the worker is idle, waiting on its condition
                before = len(trace_writes(trace))
                connection.request("POST", "/v1/messages",
                                   json.dumps({"to": "1380013%04d" % n, "text": "hand over"}))
                response = connection.getresponse()
                response.read()
                answered_ms = time.monotonic() * 1000.0
                if response.status != 202:
                    raise RuntimeError("refused: %d" % response.status)
                wait_until(lambda: len(sim.messages()) > n)
                first_write = trace_writes(trace)[before]
                delays.append(first_write - answered_ms)
            connection.close()
    delays.sort()
    worst = delays[-1]
    print("hand-over, 202 answer to the modem's first command, %d messages: median %.1f ms, "
          "90th %.1f ms, worst %.1f ms  %s"
          % (len(delays), statistics.median(delays), delays[int(len(delays) * 0.9) - 1], worst,
             verdict(worst <= HANDOVER_GOAL_MS)), flush=True)


def sharing():
    delay = {"on": "payload", "action": "delay", "ms": 1000}
    ports = ["COM%d" % (3 + n) for n in range(MODEMS)]
    scenario = {"modems": [modem(port, FAMILIES[n % len(FAMILIES)], faults=[delay])
                           for n, port in enumerate(ports)]}
    with ModemSim(scenario) as sim:
        with Gateway(env={"VLCHECK_SERIAL_MAP": sim.map_dir}) as gateway:
            wait_until(lambda: sorted(ready_ports(gateway)) == sorted(ports), timeout=60,
                       step=0.05)
            status, body = gateway.post_json(
                "/v1/messages", {"to": ["1380013%04d" % n for n in range(MESSAGES)],
                                 "text": "shared out"})
            if status != 202:
                raise RuntimeError("refused: %d %r" % (status, body))
            wait_until(lambda: len(sim.messages()) >= MESSAGES, timeout=300, step=0.1)
            time.sleep(0.5)
        # Per modem: its first message command (AT+CMGS) and its last confirmation.
        spans = {}
        counts = {}
        for entry in sim.log():
            port = entry.get("port")
            if entry.get("event") == "command" and entry["text"].upper().startswith("AT+CMGS"):
                first, last = spans.get(port, (entry["t"], entry["t"]))
                spans[port] = (min(first, entry["t"]), last)
            elif entry.get("event") == "reply" and entry.get("to") == "payload":
                first, last = spans.get(port, (entry["t"], entry["t"]))
                spans[port] = (first, max(last, entry["t"]))
            elif entry.get("event") == "message":
                counts[port] = counts.get(port, 0) + 1
    busiest = max(last - first for first, last in spans.values())
    whole = max(last for _, last in spans.values()) - min(first for first, _ in spans.values())
    ratio = whole / busiest
    shares = [counts.get(port, 0) for port in ports]
    even = all(abs(share - MESSAGES // MODEMS) <= 2 for share in shares)
    print("sharing, %d messages through %d modems with a 1 s network: %.2f s in all, busiest "
          "modem %.2f s, ratio %.2f  %s" % (MESSAGES, MODEMS, whole / 1000.0, busiest / 1000.0,
                                             ratio, verdict(ratio <= SHARE_GOAL_RATIO)),
          flush=True)
    print("sharing, messages per modem: %s  %s"
          % (" ".join("%s:%d" % (port, count) for port, count in zip(ports, shares)),
             verdict(even)), flush=True)


def main():
    handover()
    sharing()


if __name__ == "__main__":
    main()
