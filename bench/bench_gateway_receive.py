#!/usr/bin/env python3
"""The gateway's receiving against the simulator.

1. Notice to inbox row: with one idle modem, 30 single-part messages one after another, each
   made to arrive through the simulator's control channel: from that write to the row's
   `received` time (stamped in the transaction that commits it). Both are the machine's wall
   clock (Python's time.time and the store's UTC milliseconds, read from the database). The
   figure includes the simulator's own delivery of the notice, so it bounds the program's
   time from above. Goal: at most 300 ms.
2. Long poll: a client waits on GET /v1/inbox?after=N&wait=60 while each of those messages
   arrives: from the row's `received` time to the client holding the answer. The stamp is
   taken inside the transaction, so the figure holds the commit itself too. Goal: at most
   50 ms from the commit.
3. Volume: 1,000 messages through 4 modems (250 each, arriving a few milliseconds apart, so
   the storages of 50 fill and the modems hold messages back until the gateway makes room).
   Every message stored once, every storage empty at the end (as many deletes as messages
   arrived, none held back), and the gateway's resident memory after the first 250 and at the
   end (VmRSS). Goal: all stored once, storages empty, memory flat (within 2 MiB).

Usage: python3 bench/bench_gateway_receive.py [build-dir]   (default: build; needs vlcheck with
the gateway and vlcheck-modemsim built there).
"""
import json
import os
import sqlite3
import statistics
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ.setdefault("VLCHECK_BIN", os.path.join(BUILD, "vlcheck"))
os.environ.setdefault("VLCHECK_MODEMSIM", os.path.join(BUILD, "vlcheck-modemsim"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from bench_gateway_modems import FAMILIES, ready_ports, verdict, wait_until  # noqa: E402
from gatewayharness import Gateway  # noqa: E402
from simharness import ModemSim, modem  # noqa: E402

SINGLE_MESSAGES = 30
NOTICE_GOAL_MS = 300.0
POLL_GOAL_MS = 50.0
MODEMS = 4
VOLUME = 1000
MEMORY_GOAL_KIB = 2048


def received_ms(db, row_id):
    with sqlite3.connect(db, timeout=10) as connection:
        row = connection.execute("SELECT received_ms FROM inbox WHERE id = ?",
                                 (row_id,)).fetchone()
    return row[0] if row else None


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def percentiles(values):
    values = sorted(values)
    return statistics.median(values), values[int(len(values) * 0.9) - 1], values[-1]


def single_messages():
    with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
        with Gateway(env={"VLCHECK_SERIAL_MAP": sim.map_dir}) as gateway:
            wait_until(lambda: ready_ports(gateway) == ["COM3"], timeout=30, step=0.05)
            notice, poll = [], []
            newest = 0
            for n in range(SINGLE_MESSAGES):
                time.sleep(0.3)  # an idle modem
                answer = {}

                def long_poll(after=newest):
                    status, body = gateway.get_json("/v1/inbox?after=%d&wait=60" % after)
                    answer["at"] = time.time() * 1000.0
                    answer["body"] = body

                poller = threading.Thread(target=long_poll)
                poller.start()
                time.sleep(0.05)  # the request waits
                sent = time.time() * 1000.0
                sim.deliver("COM3", **{"from": "+8613912345678", "text": "bench %d" % n})
                poller.join(90)
                rows = answer["body"]["messages"]
                newest = rows[-1]["id"]
                committed = received_ms(gateway.db, newest)
                notice.append(committed - sent)
                poll.append(answer["at"] - committed)
    median, p90, worst = percentiles(notice)
    print("notice to inbox row, %d single-part messages at an idle modem: median %.1f ms, "
          "90th %.1f ms, worst %.1f ms  %s"
          % (len(notice), median, p90, worst, verdict(worst <= NOTICE_GOAL_MS)), flush=True)
    median, p90, worst = percentiles(poll)
    print("long poll, the row's stamp (before its commit) to the client's answer: median %.1f ms, 90th %.1f ms, worst "
          "%.1f ms  %s" % (median, p90, worst, verdict(worst <= POLL_GOAL_MS)), flush=True)


def volume():
    ports = ["COM%d" % (3 + n) for n in range(MODEMS)]
    scenario = {"modems": [modem(port, FAMILIES[n % len(FAMILIES)])
                           for n, port in enumerate(ports)]}
    per_modem = VOLUME // MODEMS
    with ModemSim(scenario) as sim:
        with Gateway(env={"VLCHECK_SERIAL_MAP": sim.map_dir}) as gateway:
            wait_until(lambda: sorted(ready_ports(gateway)) == sorted(ports), timeout=60,
                       step=0.05)
            started = time.monotonic()
            memory = []
            for n in range(per_modem):
                for port in ports:
                    sim.deliver(port, **{"from": "+86139%08d" % n, "text": "%s %d" % (port, n)})
                time.sleep(0.005)
                if n == per_modem // 4:
                    memory.append(rss_kib(gateway.process.pid))

            def count():
                with sqlite3.connect(gateway.db, timeout=10) as connection:
                    return connection.execute("SELECT COUNT(*) FROM inbox").fetchone()[0]

            wait_until(lambda: count() >= VOLUME, timeout=600, step=0.2)
            elapsed = time.monotonic() - started
            time.sleep(1.0)
            memory.append(rss_kib(gateway.process.pid))
            with sqlite3.connect(gateway.db, timeout=10) as connection:
                texts = [row[0] for row in connection.execute("SELECT message_text FROM inbox")]
        arrived = len(sim.events("incoming"))
        deletes = len(sim.events("deleted"))
    once = len(texts) == VOLUME and len(set(texts)) == VOLUME
    empty = arrived == VOLUME and deletes == VOLUME
    flat = memory[-1] - memory[0] <= MEMORY_GOAL_KIB
    print("volume, %d messages through %d modems: %d rows (%d distinct) in %.1f s  %s"
          % (VOLUME, MODEMS, len(texts), len(set(texts)), elapsed, verdict(once)), flush=True)
    print("volume, storages: %d arrived, %d deleted  %s" % (arrived, deletes, verdict(empty)),
          flush=True)
    print("volume, gateway memory: %d KiB after a quarter, %d KiB at the end  %s"
          % (memory[0], memory[-1], verdict(flat)), flush=True)


def main():
    single_messages()
    volume()


if __name__ == "__main__":
    main()
