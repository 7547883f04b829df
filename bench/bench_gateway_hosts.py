#!/usr/bin/env python3
"""Three gateways on one PostgreSQL database, each a `vlcheck serve` process with four simulated
modems of its own whose network takes 1 s to confirm every message (a scratch server from
Debian's postgresql, started in a temporary directory with its default durability, reached
through TCP on 127.0.0.1).

1. Sharing: 240 messages posted to one gateway, naming no host. Figures: the whole run (from
   the 202 answer until the store shows all 240 sent), the busiest modem's own time (its first
   message command to its last confirmation, from its simulator's log), how many each gateway
   and each modem sent. Goals: every message sent exactly once; every gateway 80 +- 10; the
   whole run at most 1.2 times the busiest modem.
2. A gateway killed: 240 more, and once 60 of them are sent gw-3 is killed (kill -9). Figures:
   how long until its messages in flight are `unknown` (seen through another gateway), and
   what became of the rest. Goals: within 2 x the lease; every other message sent by the other
   two, exactly once.

Intake on PostgreSQL (at least 500 single-message requests per second, each committed before
its answer) is measured by `python3 bench/bench_gateway.py build --postgres`.

Usage: python3 bench/bench_gateway_hosts.py [build-dir]   (default: build; needs vlcheck with
the gateway and libpq, vlcheck-modemsim, Debian's postgresql and python3-psycopg2; run as root,
the server runs as the user postgres).
"""
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ.setdefault("VLCHECK_BIN", os.path.join(BUILD, "vlcheck"))
os.environ.setdefault("VLCHECK_MODEMSIM", os.path.join(BUILD, "vlcheck-modemsim"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_gateway_modems import modem_spans  # noqa: E402
from gatewayharness import Database  # noqa: E402
from gatewaypool import GatewayPool, wait_until  # noqa: E402
from pgserver import ScratchPostgres  # noqa: E402

HOSTS = 3
MODEMS = 4
DELAY_MS = 1000
MESSAGES = 240
SHARE = MESSAGES // HOSTS
SHARE_SLACK = 10
RATIO_GOAL = 1.2
KILL_AFTER = 60
LEASE_S = 6.0  # LEASE_MS in gateway/lease_keeper.h


def verdict(ok):
    return "meets the goal" if ok else "MISSES the goal"


def states(pool, ids, via=0):
    found = pool.messages(via)
    return {i: found[i] for i in ids}


def sharing(pool):
    numbers = ["1370000%04d" % n for n in range(MESSAGES)]
    ids = pool.post(0, numbers, "shared by three")
    posted = time.monotonic()
    wait_until(lambda: all(m["state"] == "sent" for m in states(pool, ids).values()),
               timeout=600, step=0.1, what="all sent")
    whole = time.monotonic() - posted
    received = pool.received()
    every = [n for sent in received.values() for n in sent]
    once = sorted(every) == sorted(numbers)
    busiest = 0.0
    per_modem = []
    for name, sim in zip(pool.names, pool.sims):
        spans, counts = modem_spans(sim)
        busiest = max([busiest] + [(last - first) / 1000.0 for first, last in spans.values()])
        per_modem.append("%s %s" % (name, "/".join(str(counts.get(p, 0)) for p in pool.ports)))
    shares = {name: len(sent) for name, sent in received.items()}
    even = all(abs(count - SHARE) <= SHARE_SLACK for count in shares.values())
    print("sharing, %d messages through %d gateways x %d modems with a 1 s network: "
          "every message sent exactly once: %s  %s"
          % (MESSAGES, HOSTS, MODEMS, "yes" if once else "NO", verdict(once)), flush=True)
    print("sharing, messages per gateway: %s  %s"
          % (" ".join("%s:%d" % item for item in sorted(shares.items())), verdict(even)),
          flush=True)
    print("sharing, messages per modem: %s" % ", ".join(per_modem), flush=True)
    print("sharing, whole run %.2f s, busiest modem %.2f s, ratio %.2f  %s"
          % (whole, busiest, whole / busiest, verdict(whole <= RATIO_GOAL * busiest)),
          flush=True)


def kill(pool):
    numbers = ["1370001%04d" % n for n in range(MESSAGES)]
    ids = pool.post(0, numbers, "one of three killed")
    wait_until(lambda: sum(m["state"] == "sent" for m in states(pool, ids).values())
               >= KILL_AFTER, timeout=300, step=0.05, what="%d sent" % KILL_AFTER)
    pool.gateways[2].kill()
    killed = time.monotonic()
    # Nothing changes its messages in flight until its lease runs out.
    in_flight = [i for i, m in states(pool, ids).items()
                 if m["state"] == "sending" and m["host"] == "gw-3"]
    wait_until(lambda: all(m["state"] == "unknown"
                           for m in states(pool, in_flight).values()),
               timeout=10 * LEASE_S, step=0.05, what="gw-3's messages unknown")
    taken = time.monotonic() - killed
    found = wait_until(lambda: (lambda s: s if all(m["state"] not in ("queued", "sending")
                                                   for m in s.values()) else None)(
        states(pool, ids)), timeout=600, step=0.2, what="all settled")
    unknown = [m for m in found.values() if m["state"] == "unknown"]
    sent = [m for m in found.values() if m["state"] == "sent"]
    received = pool.received()
    every = [n for sent_numbers in received.values() for n in sent_numbers if n in numbers]
    # No number twice, and every message the store shows sent reached a modem.
    once = len(every) == len(set(every)) and {m["to"] for m in sent} <= set(every)
    rest_sent = len(unknown) + len(sent) == MESSAGES and all(m["host"] == "gw-3"
                                                             for m in unknown)
    after = {name: len([n for n in received[name] if n in numbers]) for name in pool.names}
    print("kill, gw-3 killed after %d of %d sent, with %d in flight: they were unknown %.1f s "
          "later (lease %.0f s, goal 2 x lease = %.0f s)  %s"
          % (KILL_AFTER, MESSAGES, len(in_flight), taken, LEASE_S, 2 * LEASE_S,
             verdict(taken <= 2 * LEASE_S and len(in_flight) > 0)), flush=True)
    print("kill, the rest: %d sent, %d unknown (all gw-3's in flight: %s); sent per gateway "
          "in this run: %s; every message sent at most once: %s  %s"
          % (len(sent), len(unknown), "yes" if rest_sent else "NO",
             " ".join("%s:%d" % item for item in sorted(after.items())),
             "yes" if once else "NO", verdict(once and rest_sent)), flush=True)


def main():
    with tempfile.TemporaryDirectory(prefix="vlcheck-bench-pg-") as directory:
        os.chmod(directory, 0o755)  # the server may run as the user postgres
        server = ScratchPostgres(os.path.join(directory, "pg"), tcp=True)
        server.start()
        try:
            database = Database(postgres=server.tcp_uri())
            with GatewayPool(database, hosts=HOSTS, modems=MODEMS, delay_ms=DELAY_MS) as pool:
                pool.wait_ready(timeout=120)
                sharing(pool)
                kill(pool)
        finally:
            server.remove()


if __name__ == "__main__":
    main()
