#!/usr/bin/env python3
"""The gateway's intake and memory: the real `vlcheck serve` on a temporary database.

1. 1,000 single-message requests over keep-alive connections (8 at once, and 1 for
   comparison): messages per second, each answered 202 only after its commit. Goal: at
   least 500 per second.
2. One request with 1,000 destinations: messages per second (the best of 5). Goal: at least
   20,000 per second.
3. 100,000 queued messages (100 requests of 1,000), then the health, metrics and list
   endpoints: the gateway's resident memory now and at its peak. Goal: at most 40 MiB.

With --postgres, 1 and 2 run again on a scratch PostgreSQL server (Debian's postgresql, started
in a temporary directory with its default durability: every commit flushed to disk), through
TCP on 127.0.0.1. Goal: at least 500 single-message requests per second there too.

Usage: python3 bench/bench_gateway.py [build-dir] [--postgres]   (default: build; needs
vlcheck built there with the gateway).
"""
import json
import os
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
POSTGRES = "--postgres" in sys.argv[1:]
BUILD = os.path.abspath(ARGS[0] if ARGS else os.path.join(ROOT, "build"))
os.environ.setdefault("VLCHECK_BIN", os.path.join(BUILD, "vlcheck"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from gatewayharness import Gateway  # noqa: E402
from pgserver import ScratchPostgres  # noqa: E402

SINGLE_REQUESTS = 1000
SINGLE_GOAL = 500.0
WIDE_DESTINATIONS = 1000
WIDE_GOAL = 20000.0
QUEUED = 100000
MEMORY_GOAL_MIB = 40.0


def destinations(count, start=0):
    return ["138%08d" % (start + n) for n in range(count)]


def post_many(gateway, connections, requests):
    """Posts `requests` single-message requests over `connections` keep-alive connections;
    returns the seconds it took. Every answer must be 202."""
    failures = []

    def client(share):
        connection = gateway.connection()
        for n in share:
            connection.request("POST", "/v1/messages",
                               json.dumps({"to": "13800138000", "text": "bench %d" % n}))
            response = connection.getresponse()
            response.read()
            if response.status != 202:
                failures.append(response.status)
        connection.close()

    shares = [range(i, requests, connections) for i in range(connections)]
    threads = [threading.Thread(target=client, args=(share,)) for share in shares]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.monotonic() - started
    if failures:
        raise RuntimeError("refused: %r" % failures[:5])
    return seconds


def post_wide(connection, count, start=0):
    body = json.dumps({"to": destinations(count, start), "text": "one text for all"})
    started = time.monotonic()
    connection.request("POST", "/v1/messages", body)
    response = connection.getresponse()
    answer = response.read()
    seconds = time.monotonic() - started
    if response.status != 202 or len(json.loads(answer)["messages"]) != count:
        raise RuntimeError("refused: %d %r" % (response.status, answer[:200]))
    return seconds


def memory_kib(pid):
    """(VmRSS, VmHWM) of the process in KiB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


def verdict(ok):
    return "meets the goal" if ok else "MISSES the goal"


def intake(gateway, store):
    for connections in (8, 1):
        seconds = post_many(gateway, connections, SINGLE_REQUESTS)
        rate = SINGLE_REQUESTS / seconds
        print("%s: intake, %d single-message requests over %d keep-alive connection(s): "
              "%6.0f messages/s (%.2f s)  %s"
              % (store, SINGLE_REQUESTS, connections, rate, seconds,
                 verdict(rate >= SINGLE_GOAL) if connections > 1 else "(for comparison)"),
              flush=True)

    connection = gateway.connection()
    times = [post_wide(connection, WIDE_DESTINATIONS, n * WIDE_DESTINATIONS)
             for n in range(5)]
    rate = WIDE_DESTINATIONS / min(times)
    print("%s: intake, one request with %d destinations: %6.0f messages/s (best of 5: %.1f ms, "
          "worst %.1f ms)  %s"
          % (store, WIDE_DESTINATIONS, rate, min(times) * 1000, max(times) * 1000,
             verdict(rate >= WIDE_GOAL)), flush=True)
    connection.close()


def main():
    if POSTGRES:
        with tempfile.TemporaryDirectory(prefix="vlcheck-bench-pg-") as directory:
            os.chmod(directory, 0o755)  # the server may run as the user postgres
            with ScratchPostgres(os.path.join(directory, "pg"), tcp=True) as server:
                with Gateway(["--name", "bench"], db=server.tcp_uri()) as gateway:
                    intake(gateway, "PostgreSQL")

    with Gateway() as gateway:
        intake(gateway, "SQLite")

    with Gateway() as gateway:
        connection = gateway.connection(timeout=120)
        started = time.monotonic()
        for n in range(QUEUED // WIDE_DESTINATIONS):
            post_wide(connection, WIDE_DESTINATIONS, n * WIDE_DESTINATIONS)
        filled = time.monotonic() - started
        for path in ("/v1/health", "/metrics", "/v1/messages?state=queued&limit=1000",
                     "/v1/messages?after=99000&limit=1000", "/v1/modems"):
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
            if response.status != 200:
                raise RuntimeError("%s answered %d" % (path, response.status))
        connection.request("GET", "/v1/health")
        health = json.loads(connection.getresponse().read())
        connection.close()
        rss, peak = memory_kib(gateway.process.pid)
        print("%d queued messages (queued in %.1f s, health says %d): resident %.1f MiB now, "
              "%.1f MiB at its peak  %s"
              % (QUEUED, filled, health["queued"], rss / 1024.0, peak / 1024.0,
                 verdict(peak / 1024.0 <= MEMORY_GOAL_MIB)), flush=True)
        size = os.path.getsize(gateway.db)
        print("database file: %.1f MiB" % (size / 1048576.0), flush=True)


if __name__ == "__main__":
    main()
